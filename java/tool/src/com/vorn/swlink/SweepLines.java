package com.vorn.swlink;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * What one sweep did, read from the library's lines of that call as they
 * come: the addresses listed, the requests sent, the addresses that answered
 * and those whose information query failed. The library says nothing else
 * about the addresses it probed.
 */
final class SweepLines {
    private static final Pattern LISTED = Pattern.compile("^\\[ip_search_devices\\(\\)\\] iplist\\[\\d+\\] = (\\S+)$");
    private static final Pattern ANSWERED = Pattern.compile("^dst = (\\S+)$");
    private static final Pattern NOT_DEVICE = Pattern.compile("^Failed to get_info\\(\\) of (\\S+): (-?\\d+)$");
    private static final Pattern QUERY_FAILED =
        Pattern.compile("^Information query of (\\S+) failed: status (-?\\d+), curl result (\\d+)$");
    private static final Pattern SENT = Pattern.compile("^Ping [0-9a-f]+ from socket ");
    private static final Pattern SEND_FAILED = Pattern.compile("^Ping error\\. Close socket\\. Errno=(\\d+) ");
    private static final Pattern GIVEN_UP = Pattern.compile("^([0-9a-f]+) ping retry = \\d+\\. Finish task$");
    private static final String STOPPED = "Timeout! finish the thread!";

    /** A bit per address, so that a large range costs little memory. */
    final AddressSet listed = new AddressSet();
    final AddressSet answered = new AddressSet();
    /** Addresses that answered ping but whose information query failed: as many as there are such hosts. */
    final Map<String, Integer> notDevices = new LinkedHashMap<>();
    /** libcurl's result of each failed information query, by address; 0 for none. */
    final Map<String, Integer> curlResults = new LinkedHashMap<>();
    /** Addresses whose every request went unanswered: the library gave them up. */
    final AddressSet givenUpAddresses = new AddressSet();
    int sent;
    int sendFailures;
    int lastSendErrno;
    int givenUp;
    /** The library stopped a call at its time limit. */
    boolean stopped;
    boolean nothingProbed;

    private final LibraryLog log;

    /** Follows the lines that {@code log} reads from now on, each as it is read. */
    SweepLines(LibraryLog log) {
        this.log = log;
        log.follow(this::take);
    }

    /** Takes in the lines written since the last look. */
    void poll() {
        log.poll();
    }

    /** No more lines are taken. */
    void close() {
        log.follow(null);
    }

    synchronized void take(String line) {
        Matcher m;
        if ((m = LISTED.matcher(line)).find()) {
            listed.add(m.group(1));
        } else if (SENT.matcher(line).find()) {
            sent++;
        } else if ((m = SEND_FAILED.matcher(line)).find()) {
            sendFailures++;
            lastSendErrno = Integer.parseInt(m.group(1));
        } else if ((m = ANSWERED.matcher(line)).find()) {
            answered.add(m.group(1));
        } else if ((m = QUERY_FAILED.matcher(line)).find()) {
            curlResults.put(m.group(1), Integer.parseInt(m.group(3)));
        } else if ((m = NOT_DEVICE.matcher(line)).find()) {
            notDevices.put(m.group(1), Integer.parseInt(m.group(2)));
        } else if ((m = GIVEN_UP.matcher(line)).find()) {
            givenUp++;
            givenUpAddresses.add(valueOfHex(m.group(1)));
        } else if (line.equals(STOPPED)) {
            stopped = true;
        } else if (line.startsWith("Nothing probed: ")) {
            nothingProbed = true;
        }
    }

    /** The library logs an address as its 32-bit value in network order, read as a little-endian number. */
    static String fromHex(String hex) {
        return DiscoveryCommands.dotted(valueOfHex(hex));
    }

    static long valueOfHex(String hex) {
        long v = Long.parseLong(hex, 16) & 0xFFFFFFFFL;
        return (v & 255) << 24 | (v >> 8 & 255) << 16 | (v >> 16 & 255) << 8 | (v >> 24 & 255);
    }

    /** Addresses whose every request went unanswered, ascending. */
    synchronized void forEachUnreachable(java.util.function.LongConsumer each) {
        givenUpAddresses.forEach(a -> {
            if (listed.contains(a) && !answered.contains(a)) each.accept(a);
        });
    }

    /** Addresses listed but neither answered nor given up: the sweep ended before they were probed to the end. */
    synchronized long unfinished() {
        long[] n = {0};
        listed.forEach(a -> {
            if (!answered.contains(a) && !givenUpAddresses.contains(a)) n[0]++;
        });
        return n[0];
    }

    /** Every request so far failed to be sent: nothing can be probed from here. */
    synchronized boolean nothingCanBeSent(int atLeast) {
        return sendFailures >= atLeast && sendFailures >= sent;
    }

    /** The live count, up to date: requests sent, addresses that answered, addresses still waiting. */
    synchronized String counts() {
        long waiting = Math.max(0, listed.size() - answered.size() - givenUp);
        return "sent " + sent + ", answered " + answered.size() + ", waiting " + waiting;
    }

    /** Addresses in ranges of consecutive ones, as "A" or "A-B", in the order given. */
    static List<String> ranges(List<String> addresses) {
        List<String> out = new ArrayList<>();
        Ranges r = new Ranges(out::add);
        for (String a : addresses) r.accept(DeviceRecord.ipv4Value(a));
        r.end();
        return out;
    }

    /** Joins addresses as they come into ranges of consecutive ones, each handed on once it ends. */
    static final class Ranges implements java.util.function.LongConsumer {
        private final java.util.function.Consumer<String> sink;
        private long first = -1, last = -1;

        Ranges(java.util.function.Consumer<String> sink) {
            this.sink = sink;
        }

        @Override
        public void accept(long v) {
            if (first >= 0 && v == last + 1) {
                last = v;
                return;
            }
            end();
            first = last = v;
        }

        void end() {
            if (first >= 0)
                sink.accept(DiscoveryCommands.dotted(first) + (last > first ? "-" + DiscoveryCommands.dotted(last) : ""));
            first = last = -1;
        }
    }
}
