package com.vorn.swlink;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The devices of one search, as they arrive (from the calling thread or the
 * sweep's response thread), kept once per device and printed as a table.
 */
public final class DeviceTable {
    static final List<String> COLUMNS = List.of("ip", "mac", "model", "name", "serial", "host", "ipflag", "configPort");

    private final Map<String, DeviceRecord> devices = new LinkedHashMap<>();

    /** Adds a record; false when the same device was already there (the later record replaces it). */
    public synchronized boolean add(DeviceRecord r) {
        return devices.put(r.identity(), r) == null;
    }

    public synchronized int size() {
        return devices.size();
    }

    public synchronized List<DeviceRecord> sorted() {
        List<DeviceRecord> rows = new ArrayList<>(devices.values());
        rows.sort(DeviceRecord::compareByAddress);
        return rows;
    }

    /** The table, header first, columns padded to their widest cell; every line ends in a newline. */
    public String render() {
        List<DeviceRecord> rows = sorted();
        List<String[]> cells = new ArrayList<>();
        cells.add(COLUMNS.toArray(new String[0]));
        for (DeviceRecord r : rows) {
            String[] line = new String[COLUMNS.size()];
            for (int i = 0; i < line.length; i++) line[i] = printable(r.shown(COLUMNS.get(i)));
            cells.add(line);
        }
        int[] width = new int[COLUMNS.size()];
        for (String[] line : cells)
            for (int i = 0; i < line.length; i++) width[i] = Math.max(width[i], line[i].length());
        StringBuilder b = new StringBuilder();
        for (String[] line : cells) {
            StringBuilder l = new StringBuilder();
            for (int i = 0; i < line.length; i++) {
                l.append(line[i]);
                if (i + 1 < line.length) l.append(" ".repeat(width[i] - line[i].length() + 2));
            }
            b.append(l.toString().stripTrailing()).append('\n');
        }
        return b.toString();
    }

    /** A cell never moves the cursor or starts an escape sequence on the user's terminal. */
    static String printable(String s) {
        StringBuilder b = new StringBuilder(s.length());
        s.codePoints().forEach(c -> b.appendCodePoint(Character.isISOControl(c) ? '?' : c));
        return b.toString();
    }

    /** A text of several lines, made printable line by line, ending in a newline. */
    static String printableLines(String text) {
        StringBuilder b = new StringBuilder();
        for (String line : text.split("\r?\n", -1)) b.append(printable(line)).append('\n');
        String s = b.toString();
        while (s.endsWith("\n\n")) s = s.substring(0, s.length() - 1);
        return s;
    }
}
