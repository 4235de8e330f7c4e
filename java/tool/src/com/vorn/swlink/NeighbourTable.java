package com.vorn.swlink;

import java.io.IOException;
import java.util.List;

/**
 * The host's neighbour (ARP) table as the tool reads and mends it: a device's
 * entries as one line each, its MAC, and what the exit hook needs to undo a
 * pin that a stopped call left (see UnpinAtExit). One implementation for
 * each system, chosen by HostSystem.
 */
interface NeighbourTable {
    /** The device's entries, one line each; Exit.Failure when the table cannot be read. */
    List<String> entries(String device);

    /** The device's MAC as 12 upper-case hex digits from the table; null when it holds none. */
    String macOf(String device);

    /** Of the device's entries just before a pinned call, those that the clean-up keeps in mind. */
    List<String> noted(List<String> entries);

    /**
     * Whether {@code entry}, read while the call is cut short, is the pin of
     * the run. {@code mac} is the MAC pinned (12 hex digits); {@code recorded}
     * says that a later run clears the pin of one that is gone.
     */
    boolean runsPin(String entry, List<String> noted, String mac, boolean recorded);

    /** Whether a noted entry that is gone now is brought back. */
    boolean restorable(String entry);

    void delete(String device, String entry) throws IOException;

    void restore(String device, String entry) throws IOException;

    /** The command that shows the device's entries, for the user. */
    String showCommand(String device);
}
