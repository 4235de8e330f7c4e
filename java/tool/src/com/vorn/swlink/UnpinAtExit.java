package com.vorn.swlink;

import java.io.IOException;
import java.io.PrintStream;
import java.util.List;

/**
 * The ARP pin of a call that the tool may be stopped in (Ctrl-C, SIGTERM,
 * a closed console). When a command ends, the library removes its pin and
 * brings back the administrator's static entries for the device; a stopped
 * call never gets there. dll_delete_arp_table would delete every entry for
 * the device, a gateway's static one too, so the exit hook does the
 * library's clear itself, through the host's table (NeighbourTable): it
 * deletes the run's pin and brings back, of the entries noted before the
 * call, those that are gone. On Linux the pin is the device's entry marked
 * with the neighbour protocol 247 and the noted entries are the unmarked
 * PERMANENT ones; on Windows, where an entry carries no mark, the pin is the
 * entry with the pinned MAC that the note does not hold. When the table
 * cannot be read, it cannot tell its pin from anyone else's entry, and
 * leaves the table alone.
 */
final class UnpinAtExit {
    static final String MARK = "247";

    final String device;
    /** The entries noted before the call; null when they could not be read. */
    private final List<String> noted;
    private final String unread;
    /** The MAC pinned (12 hex digits), or null when not known. */
    private final String mac;
    /** A pin that a run which is gone recorded: on Linux only its marked entries with {@code mac} are its own. */
    private final boolean recorded;
    private final NeighbourTable table = HostSystem.neighbours();

    private UnpinAtExit(String device, List<String> noted, String unread, String mac, boolean recorded) {
        this.device = device;
        this.noted = noted;
        this.unread = unread;
        this.mac = mac;
        this.recorded = recorded;
    }

    /** A pin that a run which is gone recorded: its entry with {@code mac}, and the entries it noted. */
    static UnpinAtExit recorded(String device, String mac, List<String> noted) {
        return new UnpinAtExit(device, noted, null, mac, true);
    }

    /** The entries noted before the call, for the run's record; null when they could not be read. */
    List<String> noted() {
        return noted;
    }

    /** Notes the entries for {@code device}, just before a call that pins it to {@code mac}. */
    static UnpinAtExit note(String device, String mac) {
        NeighbourTable table = HostSystem.neighbours();
        try {
            return new UnpinAtExit(device, table.noted(table.entries(device)), null, mac, false);
        } catch (Exit.Failure e) {
            return new UnpinAtExit(device, null, e.getMessage(), mac, false);
        }
    }

    /** In the exit hook, while the call is still running: undoes its pin, and says on {@code err} what it could not. */
    boolean run(PrintStream err) {
        List<String> now;
        try {
            if (noted == null) throw new Exit.Failure(Exit.FAILED, unread);
            now = table.entries(device);
        } catch (Exit.Failure e) {
            err.println("swlink: left the ARP table as it is: the pin of " + device + " may remain (" + e.getMessage()
                + "); see '" + table.showCommand(device) + "'");
            return false;
        }
        boolean done = true;
        for (String e : now)
            if (table.runsPin(e, noted, mac, recorded)) done &= change(err, () -> table.delete(device, e));
        for (String e : noted)
            if (!now.contains(e) && table.restorable(e)) done &= change(err, () -> table.restore(device, e));
        return done;
    }

    private interface Change {
        void run() throws IOException;
    }

    private boolean change(PrintStream err, Change c) {
        try {
            c.run();
            return true;
        } catch (IOException e) {
            err.println("swlink: could not restore the ARP table for " + device + ": " + e.getMessage());
            return false;
        }
    }
}
