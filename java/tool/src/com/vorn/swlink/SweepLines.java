package com.vorn.swlink;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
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
    private static final Pattern SENT = Pattern.compile("^Ping [0-9a-f]+ from socket ");
    private static final Pattern GIVEN_UP = Pattern.compile("^[0-9a-f]+ ping retry = \\d+\\. Finish task$");

    final Set<String> listed = new LinkedHashSet<>();
    final Set<String> answered = new LinkedHashSet<>();
    final Map<String, Integer> notDevices = new LinkedHashMap<>();
    int sent;
    int givenUp;

    private final LibraryLog log;
    private final int mark;
    private int taken;

    /** Follows the lines that {@code log} gets from now on. */
    SweepLines(LibraryLog log) {
        this.log = log;
        this.mark = log.mark();
    }

    /** Takes in the lines written since the last look. */
    synchronized void poll() {
        for (String line : log.since(mark + taken)) {
            take(line);
            taken++;
        }
    }

    private void take(String line) {
        Matcher m;
        if ((m = LISTED.matcher(line)).find()) {
            listed.add(m.group(1));
        } else if (SENT.matcher(line).find()) {
            sent++;
        } else if ((m = ANSWERED.matcher(line)).find()) {
            answered.add(m.group(1));
        } else if ((m = NOT_DEVICE.matcher(line)).find()) {
            notDevices.put(m.group(1), Integer.parseInt(m.group(2)));
        } else if (GIVEN_UP.matcher(line).find()) {
            givenUp++;
        }
    }

    /** Addresses probed that never answered, in list order. */
    synchronized List<String> unreachable() {
        List<String> out = new ArrayList<>();
        for (String a : listed)
            if (!answered.contains(a)) out.add(a);
        return out;
    }

    /** The live count, up to date: requests sent, addresses that answered, addresses still waiting. */
    synchronized String counts() {
        poll();
        int waiting = Math.max(0, listed.size() - answered.size() - givenUp);
        return "sent " + sent + ", answered " + answered.size() + ", waiting " + waiting;
    }
}
