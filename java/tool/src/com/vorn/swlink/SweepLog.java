package com.vorn.swlink;

import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * What one sweep did, read back from the library's diagnostic lines of that
 * call: the log file from the offset it had when the call began. The
 * library says nothing else about the addresses it probed.
 */
final class SweepLog {
    private static final Pattern LISTED = Pattern.compile("^\\[ip_search_devices\\(\\)\\] iplist\\[\\d+\\] = (\\S+)$");
    private static final Pattern ANSWERED = Pattern.compile("^dst = (\\S+)$");
    private static final Pattern NOT_DEVICE = Pattern.compile("^Failed to get_info\\(\\) of (\\S+): (-?\\d+)$");
    private static final Pattern SENT = Pattern.compile("^Ping [0-9a-f]+ from socket ");
    private static final Pattern GIVEN_UP = Pattern.compile("^[0-9a-f]+ ping retry = \\d+\\. Finish task$");
    static final String NOT_PERMITTED = "Nothing probed: ";

    final Set<String> listed = new LinkedHashSet<>();
    final Set<String> answered = new LinkedHashSet<>();
    final Map<String, Integer> notDevices = new LinkedHashMap<>();
    int sent;
    int givenUp;
    /** The library's line that says why nothing could be probed, if it wrote one. */
    String notPermitted;

    private final String path;
    private long offset;
    private final StringBuilder partial = new StringBuilder();

    /** Starts reading {@code path} (the launcher's log) at its current end; null reads nothing. */
    SweepLog(String path) {
        this.path = path;
        if (path != null) offset = new java.io.File(path).length();
    }

    boolean readable() {
        return path != null;
    }

    /** Takes in the lines written since the last look. */
    synchronized void poll() {
        if (path == null) return;
        try (RandomAccessFile f = new RandomAccessFile(path, "r")) {
            long end = f.length();
            if (end <= offset) return;
            byte[] bytes = new byte[(int) Math.min(end - offset, 1 << 24)];
            f.seek(offset);
            f.readFully(bytes);
            offset += bytes.length;
            partial.append(new String(bytes, StandardCharsets.ISO_8859_1));
        } catch (IOException e) {
            return;
        }
        int start = 0;
        for (int nl; (nl = partial.indexOf("\n", start)) >= 0; start = nl + 1) take(partial.substring(start, nl));
        partial.delete(0, start);
    }

    private void take(String line) {
        Matcher m;
        if (line.startsWith(NOT_PERMITTED)) {
            notPermitted = line;
        } else if ((m = LISTED.matcher(line)).find()) {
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

    /** The live count: requests sent, addresses that answered, addresses still waiting. */
    synchronized String counts() {
        int waiting = Math.max(0, listed.size() - answered.size() - givenUp);
        return "sent " + sent + ", answered " + answered.size() + ", waiting " + waiting;
    }
}
