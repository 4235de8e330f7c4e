package com.vorn.swlink;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Windows' neighbour table through its own arp.exe: `arp -a` reads it,
 * `arp -d ADDR IFADDR` and `arp -s ADDR MAC IFADDR` change one interface's
 * entry. The library pins through the same table (static rows), but a row
 * there carries no mark of who made it, so the run's pin is told by what the
 * run noted: an entry with the pinned MAC that was not there, as it is now,
 * just before the call. Only that entry is deleted, and the static entries
 * noted that are gone are added back.
 *
 * <p>Entries are given as "ADDR on IFADDR lladdr MAC TYPE", the MAC as
 * 02:5e:00:00:01:01 and TYPE "static", or else the type word as arp wrote it.
 * arp's headers and type words follow the system's language, so the lines
 * are read by their shape alone: an interface line holds its address before
 * "--- 0x<index>", an entry line an address, a MAC in hyphens and a type.
 * The word of the static type is "static", or whichever word the table
 * gives its broadcast and multicast entries, which Windows keeps static on
 * every interface.
 */
final class WindowsNeighbours implements NeighbourTable {
    static final WindowsNeighbours TABLE = new WindowsNeighbours();

    private static final String IPV4 = "(\\d{1,3}(?:\\.\\d{1,3}){3})";
    private static final Pattern INTERFACE = Pattern.compile("^\\S.*?\\s" + IPV4 + "\\s+-{3}\\s+0x[0-9A-Fa-f]+\\s*$");
    private static final Pattern ENTRY =
        Pattern.compile("^\\s+" + IPV4 + "\\s+([0-9A-Fa-f]{2}(?:-[0-9A-Fa-f]{2}){5})\\s+(\\S.*?)\\s*$");

    private WindowsNeighbours() {}

    /** Every entry of an `arp -a` output, one line each, in its order. */
    static List<String> parse(String text) {
        List<String[]> rows = new ArrayList<>();
        Set<String> staticWords = new HashSet<>(Set.of("static"));
        String iface = null;
        for (String line : text.split("\r?\n")) {
            Matcher i = INTERFACE.matcher(line);
            if (i.matches()) {
                iface = DeviceRecord.ipv4Value(i.group(1)) <= 0xFFFFFFFFL ? i.group(1) : null;
                continue;
            }
            Matcher e = ENTRY.matcher(line);
            if (iface == null || !e.matches() || DeviceRecord.ipv4Value(e.group(1)) > 0xFFFFFFFFL) continue;
            byte[] mac = Mac.parse(e.group(2));
            String type = e.group(3).toLowerCase(Locale.ROOT);
            if ((mac[0] & 1) != 0) staticWords.add(type); // broadcast and multicast
            rows.add(new String[] {e.group(1), iface, Mac.show(mac), type});
        }
        List<String> out = new ArrayList<>();
        for (String[] r : rows)
            out.add(r[0] + " on " + r[1] + " lladdr " + r[2] + " " + (staticWords.contains(r[3]) ? "static" : r[3]));
        return out;
    }

    /** The entries of {@code device} among {@code all}. */
    static List<String> of(List<String> all, String device) {
        List<String> out = new ArrayList<>();
        for (String e : all)
            if (e.startsWith(device + " ")) out.add(e);
        return out;
    }

    static String arp(String... args) throws IOException {
        List<String> argv = new ArrayList<>(List.of(HostSystem.windowsProgram("arp")));
        argv.addAll(List.of(args));
        // Its words are in the console's code page; only their ASCII parts are read.
        return HostSystem.run(StandardCharsets.ISO_8859_1, argv);
    }

    @Override
    public List<String> entries(String device) {
        try {
            return of(parse(arp("-a")), device);
        } catch (IOException e) {
            throw new Exit.Failure(Exit.FAILED, "cannot read the ARP table with arp -a: " + e.getMessage());
        }
    }

    @Override
    public String macOf(String device) {
        try {
            for (String e : of(parse(arp("-a")), device)) {
                byte[] mac = Mac.parse(ArpCommand.field(e, "lladdr"));
                if (mac != null && Mac.notOneDevice(mac) == null) return Mac.digits(mac);
            }
        } catch (IOException e) {
            // No table to read: the MAC stays unknown.
        }
        return null;
    }

    /** Every entry: the pin is told by what was not there before it. */
    @Override
    public List<String> noted(List<String> entries) {
        return new ArrayList<>(entries);
    }

    @Override
    public boolean runsPin(String entry, List<String> noted, String mac, boolean recorded) {
        String lladdr = ArpCommand.field(entry, "lladdr");
        return mac != null && lladdr != null && lladdr.replace(":", "").equalsIgnoreCase(mac) && !noted.contains(entry);
    }

    /** A noted entry may come from a run's record: only a static one with a readable address and MAC is added back. */
    @Override
    public boolean restorable(String entry) {
        byte[] mac = Mac.parse(ArpCommand.field(entry, "lladdr"));
        return entry.endsWith(" static") && DeviceRecord.ipv4Value(ArpCommand.field(entry, "on")) <= 0xFFFFFFFFL
            && mac != null && Mac.notOneDevice(mac) == null;
    }

    @Override
    public void delete(String device, String entry) throws IOException {
        arp("-d", device, ArpCommand.field(entry, "on"));
    }

    @Override
    public void restore(String device, String entry) throws IOException {
        arp("-s", device, Mac.show(Mac.parse(ArpCommand.field(entry, "lladdr"))).replace(':', '-'),
            ArpCommand.field(entry, "on"));
    }

    @Override
    public String showCommand(String device) {
        return "arp -a " + device;
    }
}
