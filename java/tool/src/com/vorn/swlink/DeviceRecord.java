package com.vorn.swlink;

import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;

/** One discovered device, read from its VORN_DEV record. */
public final class DeviceRecord {
    /** The record's elements in the order they are shown; numbers are the numeric ones. */
    static final List<String> FIELDS = List.of("ip", "mac", "model", "name", "serial", "host", "ipflag",
        "configPort", "netmask", "gateway", "dns1", "dns2", "location", "status", "svrflag", "Version");
    private static final List<String> NUMBERS = List.of("ipflag", "configPort", "status", "svrflag", "Version");

    /** How a device was found: the fields that each way can learn differ. */
    enum Method {
        BROADCAST(Set.of()),
        /** A sweep reads the device's information text, which holds no network settings and no port. */
        SWEEP(Set.of("netmask", "gateway", "dns1", "dns2", "ipflag", "configPort"));

        final Set<String> notLearned;

        Method(Set<String> notLearned) {
            this.notLearned = notLearned;
        }
    }

    private final Map<String, String> fields;

    private DeviceRecord(Map<String, String> fields) {
        this.fields = fields;
    }

    /** Parses one record as the library delivers it (no terminator needed). */
    public static DeviceRecord parse(byte[] record) throws XmlRecord.BadRecord {
        return parse(record, Method.BROADCAST);
    }

    /** A field that {@code method} does not learn is kept as null, never as the library's 0. */
    static DeviceRecord parse(byte[] record, Method method) throws XmlRecord.BadRecord {
        Map<String, String> raw = XmlRecord.parse(record, "VORN_DEV");
        if (raw.getOrDefault("ip", "").isEmpty()) throw new XmlRecord.BadRecord("record without an ip");
        Map<String, String> fields = new LinkedHashMap<>();
        for (String f : FIELDS) fields.put(f, method.notLearned.contains(f) ? null : raw.getOrDefault(f, ""));
        return new DeviceRecord(fields);
    }

    /** The same record with {@code host} as its host field; null for not known. */
    DeviceRecord withHost(String host) {
        Map<String, String> f = new LinkedHashMap<>(fields);
        f.put("host", host);
        return new DeviceRecord(f);
    }

    /**
     * The host field of a broadcast answer, made to mean what a sweep's
     * record holds: the host's own address that reaches the device. For a
     * device on one of the host's subnets that is the source address of the
     * route to it ({@code routeSource}), which is what a sweep's connected
     * socket is bound to. For a device off them all (found by the probe with
     * an address of another network) it is the one interface address that
     * was probed from, else the address that a VGX model's answer came to,
     * which the library puts there; else not known (null). The address that
     * another model names in its answer is its own setting, not the host's,
     * and is never shown as the host.
     */
    static String answerHost(boolean onLink, String routeSource, List<String> probedFrom, String model,
            String libraryHost) {
        if (onLink && routeSource != null) return routeSource;
        if (probedFrom.size() == 1) return probedFrom.get(0);
        if (model.startsWith("VGX-") && ipv4Value(libraryHost) != 0 && ipv4Value(libraryHost) <= 0xFFFFFFFFL)
            return libraryHost;
        return null;
    }

    /** The field as the record holds it; "" for one not learned. */
    public String get(String field) {
        String v = fields.get(field);
        return v == null ? "" : v;
    }

    /** The field as it is shown: "-" for one not learned (or an empty MAC), MACs as 02:5e:00:00:01:01. */
    public String shown(String field) {
        String v = fields.get(field);
        if (v == null) return "-";
        if (field.equals("mac")) return Mac.display(v);
        return v;
    }

    /** One JSON object on one line, of type "device"; a field not learned is null. */
    public String toJson() {
        return toJson(null);
    }

    String toJson(String command) {
        JsonLine j = new JsonLine("device");
        if (command != null) j.put("command", command);
        for (Map.Entry<String, String> e : fields.entrySet()) {
            String key = e.getKey().equals("Version") ? "version" : e.getKey();
            String v = e.getValue();
            if (v == null) j.put(key, (String) null);
            else if (key.equals("mac")) j.put(key, "-".equals(Mac.display(v)) ? null : Mac.display(v));
            else if (NUMBERS.contains(e.getKey()) && v.matches("-?[0-9]{1,18}")) j.put(key, Long.parseLong(v));
            else j.put(key, v);
        }
        return j.toString();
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
        if (text == null) return 1L << 32;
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
