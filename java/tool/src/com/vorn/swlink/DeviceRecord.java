package com.vorn.swlink;

import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/** One discovered device, read from its VORN_DEV record. */
public final class DeviceRecord {
    /** The record's elements in the order they are shown; numbers are the numeric ones. */
    static final List<String> FIELDS = List.of("ip", "mac", "model", "name", "serial", "host", "ipflag",
        "configPort", "netmask", "gateway", "dns1", "dns2", "location", "status", "svrflag", "Version");
    private static final List<String> NUMBERS = List.of("ipflag", "configPort", "status", "svrflag", "Version");

    private final Map<String, String> fields;

    private DeviceRecord(Map<String, String> fields) {
        this.fields = fields;
    }

    /** Parses one record as the library delivers it (no terminator needed). */
    public static DeviceRecord parse(byte[] record) throws XmlRecord.BadRecord {
        Map<String, String> raw = XmlRecord.parse(record, "VORN_DEV");
        if (raw.getOrDefault("ip", "").isEmpty()) throw new XmlRecord.BadRecord("record without an ip");
        Map<String, String> fields = new LinkedHashMap<>();
        for (String f : FIELDS) fields.put(f, raw.getOrDefault(f, ""));
        return new DeviceRecord(fields);
    }

    public String get(String field) {
        return fields.getOrDefault(field, "");
    }

    /** One JSON object on one line; numeric fields are JSON numbers when they read as integers. */
    public String toJson() {
        StringBuilder b = new StringBuilder("{");
        for (Map.Entry<String, String> e : fields.entrySet()) {
            if (b.length() > 1) b.append(',');
            String key = e.getKey().equals("Version") ? "version" : e.getKey();
            Json.string(b, key).append(':');
            if (NUMBERS.contains(e.getKey()) && e.getValue().matches("-?[0-9]{1,18}"))
                b.append(Long.parseLong(e.getValue()));
            else
                Json.string(b, e.getValue());
        }
        return b.append('}').toString();
    }

    /** The same device seen again (a second answer, or another interface on the same host address). */
    String identity() {
        return get("ip") + "/" + get("mac") + "/" + get("host");
    }

    /** Orders records by address, numerically, then by host address. */
    static int compareByAddress(DeviceRecord a, DeviceRecord b) {
        int c = Long.compare(ipv4Value(a.get("ip")), ipv4Value(b.get("ip")));
        if (c != 0) return c;
        c = a.get("ip").compareTo(b.get("ip"));
        if (c != 0) return c;
        return Long.compare(ipv4Value(a.get("host")), ipv4Value(b.get("host")));
    }

    /** The value of a dotted IPv4 text, or a value above every address for anything else. */
    static long ipv4Value(String text) {
        String[] parts = text.split("\\.", -1);
        if (parts.length != 4) return 1L << 32;
        long v = 0;
        for (String p : parts) {
            if (!p.matches("[0-9]{1,3}")) return 1L << 32;
            int octet = Integer.parseInt(p);
            if (octet > 255) return 1L << 32;
            v = v * 256 + octet;
        }
        return v;
    }
}
