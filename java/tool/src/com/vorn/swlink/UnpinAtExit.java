package com.vorn.swlink;

import java.io.IOException;
import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;

/**
 * The ARP pin of a call that the tool may be stopped in (Ctrl-C, SIGTERM).
 * The library marks its pins with the neighbour protocol 247 and, when a
 * command ends, brings back the administrator's PERMANENT entries for the
 * device; a stopped call never gets there. dll_delete_arp_table would delete
 * every entry for the device, a gateway's static one too, so the exit hook
 * does the library's clear itself through `ip`, which also shows the mark:
 * it deletes the device's marked entries and re-adds, with `ip neigh
 * replace`, the unmarked PERMANENT entries noted before the call that are
 * gone. Without a working `ip` it cannot tell its pin from anyone else's
 * entry, and leaves the table alone.
 */
final class UnpinAtExit {
    static final String MARK = "247";

    final String device;
    /** The device's unmarked PERMANENT entries before the call; null when they could not be read. */
    private final List<String> noted;
    private final String unread;
    /** When set, only marked entries with this MAC (12 hex digits) are the run's own. */
    private final String mac;

    private UnpinAtExit(String device, List<String> noted, String unread, String mac) {
        this.device = device;
        this.noted = noted;
        this.unread = unread;
        this.mac = mac;
    }

    /** A pin that a run which is gone recorded: its marked entry with {@code mac}, and the entries it noted. */
    static UnpinAtExit recorded(String device, String mac, List<String> noted) {
        return new UnpinAtExit(device, noted, null, mac);
    }

    /** The entries noted before the call, for the run's record; null when they could not be read. */
    List<String> noted() {
        return noted;
    }

    /** Notes the administrator's entries for {@code device}, just before a pinned call. */
    static UnpinAtExit note(String device) {
        try {
            List<String> admin = new ArrayList<>();
            for (String e : ArpCommand.entries(device))
                if (ArpCommand.permanent(e) && !MARK.equals(ArpCommand.field(e, "proto"))) admin.add(e);
            return new UnpinAtExit(device, admin, null, null);
        } catch (Exit.Failure e) {
            return new UnpinAtExit(device, null, e.getMessage(), null);
        }
    }

    /** In the exit hook, while the call is still running: undoes its pin, and says on {@code err} what it could not. */
    boolean run(PrintStream err) {
        List<String> now;
        try {
            if (noted == null) throw new Exit.Failure(Exit.FAILED, unread);
            now = ArpCommand.entries(device);
        } catch (Exit.Failure e) {
            err.println("swlink: left the ARP table as it is: the pin of " + device + " may remain (" + e.getMessage()
                + "); see 'ip neigh show " + device + "'");
            return false;
        }
        boolean done = true;
        for (String e : now) {
            String dev = ArpCommand.field(e, "dev");
            String lladdr = ArpCommand.field(e, "lladdr");
            if (mac != null && (lladdr == null || !lladdr.replace(":", "").equalsIgnoreCase(mac))) continue;
            if (dev != null && MARK.equals(ArpCommand.field(e, "proto")))
                done &= change(err, "neigh", "del", device, "dev", dev);
        }
        for (String e : noted) {
            String dev = ArpCommand.field(e, "dev");
            String mac = ArpCommand.field(e, "lladdr");
            if (now.contains(e) || dev == null || mac == null) continue;
            List<String> args = new ArrayList<>(List.of("neigh", "replace", device, "dev", dev, "lladdr", mac, "nud", "permanent"));
            String proto = ArpCommand.field(e, "proto");
            if (proto != null) args.addAll(List.of("proto", proto));
            done &= change(err, args.toArray(new String[0]));
        }
        return done;
    }

    private boolean change(PrintStream err, String... args) {
        try {
            ArpCommand.ip(args);
            return true;
        } catch (IOException e) {
            err.println("swlink: could not restore the ARP table for " + device + ": " + e.getMessage());
            return false;
        }
    }
}
