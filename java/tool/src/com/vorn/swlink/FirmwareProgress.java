package com.vorn.swlink;

import java.util.Map;

/** One FW_XML progress record of a firmware upgrade, and its bar. */
public final class FirmwareProgress {
    static final int BAR_WIDTH = 30;

    public final String mac;
    public final int status;
    public final int percent;
    public final String phase;

    FirmwareProgress(String mac, int status, int percent, String phase) {
        this.mac = mac;
        this.status = status;
        this.percent = percent;
        this.phase = phase;
    }

    public static FirmwareProgress parse(byte[] record) throws XmlRecord.BadRecord {
        Map<String, String> f = XmlRecord.parse(record, "FW_XML");
        return new FirmwareProgress(f.getOrDefault("mac", ""), number(f, "status"), number(f, "progress"),
            f.getOrDefault("descr", ""));
    }

    private static int number(Map<String, String> f, String name) throws XmlRecord.BadRecord {
        String v = f.getOrDefault(name, "").trim();
        try {
            return Integer.parseInt(v);
        } catch (NumberFormatException e) {
            throw new XmlRecord.BadRecord("<" + name + "> is not a number: '" + v + "'");
        }
    }

    /** "[#########.....]  42% Uploading 0A0B0C0D0E0F", the bar clamped to 0..100. */
    public String bar() {
        return gauge() + " " + String.format("%3d%% ", percent) + DeviceTable.printable(phase) + " " + DeviceTable.printable(Mac.display(mac));
    }

    /** "[#########.....]", clamped to 0..100. */
    String gauge() {
        int p = Math.max(0, Math.min(100, percent));
        int filled = p * BAR_WIDTH / 100;
        return "[" + "#".repeat(filled) + ".".repeat(BAR_WIDTH - filled) + "]";
    }

    /** "progress 42% Uploading", the form written when the output is not a terminal. */
    public String line() {
        return "progress " + percent + "% " + DeviceTable.printable(phase);
    }

    public String toJson() {
        return new JsonLine("progress").put("mac", Mac.display(mac)).put("status", status).put("progress", percent)
            .put("descr", phase).toString();
    }

    /**
     * Whether a plain-output line is worth writing after the last one written: a new
     * phase, or ten points more, so a long "Saving" phase writes one line.
     */
    boolean worthALine(FirmwareProgress last) {
        return last == null || !last.phase.equals(phase) || percent >= last.percent + 10;
    }
}
