package com.vorn.swlink;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The kernel's neighbour table through `ip` and /proc/net/arp. The library
 * marks its pins with the neighbour protocol 247, which `ip` shows: a pin is
 * a marked entry, and the noted entries are the unmarked PERMANENT ones.
 */
final class LinuxNeighbours implements NeighbourTable {
    static final LinuxNeighbours TABLE = new LinuxNeighbours();

    private static final Path ARP = Path.of("/proc/net/arp");

    private LinuxNeighbours() {}

    @Override
    public List<String> entries(String device) {
        List<String> out = new ArrayList<>();
        try {
            for (String l : ArpCommand.ip("-4", "neigh", "show", "to", device).split("\n")) if (!l.isBlank()) out.add(l.trim());
        } catch (IOException e) {
            throw new Exit.Failure(Exit.FAILED, "cannot read the ARP table with ip: " + e.getMessage());
        }
        return out;
    }

    @Override
    public String macOf(String device) {
        try {
            return Neighbour.fromArpText(Files.readAllLines(ARP), device);
        } catch (IOException e) {
            return null;
        }
    }

    @Override
    public List<String> noted(List<String> entries) {
        List<String> admin = new ArrayList<>();
        for (String e : entries)
            if (ArpCommand.permanent(e) && !UnpinAtExit.MARK.equals(ArpCommand.field(e, "proto"))) admin.add(e);
        return admin;
    }

    @Override
    public boolean runsPin(String entry, List<String> noted, String mac, boolean recorded) {
        String lladdr = ArpCommand.field(entry, "lladdr");
        if (recorded && (lladdr == null || !lladdr.replace(":", "").equalsIgnoreCase(mac))) return false;
        return ArpCommand.field(entry, "dev") != null && UnpinAtExit.MARK.equals(ArpCommand.field(entry, "proto"));
    }

    @Override
    public boolean restorable(String entry) {
        return ArpCommand.field(entry, "dev") != null && ArpCommand.field(entry, "lladdr") != null;
    }

    @Override
    public void delete(String device, String entry) throws IOException {
        ArpCommand.ip("neigh", "del", device, "dev", ArpCommand.field(entry, "dev"));
    }

    @Override
    public void restore(String device, String entry) throws IOException {
        List<String> args = new ArrayList<>(List.of("neigh", "replace", device, "dev", ArpCommand.field(entry, "dev"),
            "lladdr", ArpCommand.field(entry, "lladdr"), "nud", "permanent"));
        String proto = ArpCommand.field(entry, "proto");
        if (proto != null) args.addAll(List.of("proto", proto));
        ArpCommand.ip(args.toArray(new String[0]));
    }

    @Override
    public String showCommand(String device) {
        return "ip neigh show " + device;
    }
}
