package com.vorn.swlink;

import java.io.IOException;
import java.net.DatagramSocket;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/** Defaults for a device's MAC text and the host interface address that reaches it. */
final class Neighbour {
    private Neighbour() {}

    private static final Path ARP = Path.of("/proc/net/arp");

    /**
     * The local address the kernel would use towards {@code device}: a
     * connected UDP socket picks its source address without sending anything.
     */
    static String localAddressFor(String device, int port) {
        try (DatagramSocket s = new DatagramSocket()) {
            s.connect(new InetSocketAddress(InetAddress.getByName(device), port));
            InetAddress local = s.getLocalAddress();
            return local == null || local.isAnyLocalAddress() ? null : local.getHostAddress();
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    /**
     * The device's hardware address as 12 hex digits, from the host's ARP
     * table; when it has no entry, one connection to the device's command port
     * makes the kernel resolve it. Null when it stays unknown (a device behind
     * a router has no entry of its own).
     */
    static String macOf(String device, int port) {
        String mac = fromArpTable(device);
        if (mac != null) return mac;
        try (Socket s = new Socket()) {
            s.connect(new InetSocketAddress(InetAddress.getByName(device), port), 1000);
        } catch (IOException | RuntimeException e) {
            // Only the resolution matters, not the connection.
        }
        return fromArpTable(device);
    }

    static String fromArpTable(String device) {
        try {
            return fromArpText(Files.readAllLines(ARP), device);
        } catch (IOException e) {
            return null;
        }
    }

    /** Reads /proc/net/arp lines: "IP  HW-type  Flags  HW-address  Mask  Device". */
    static String fromArpText(List<String> lines, String device) {
        for (String line : lines) {
            String[] f = line.trim().split("\\s+");
            if (f.length < 4 || !f[0].equals(device)) continue;
            String mac = f[3].replace(":", "").toUpperCase();
            if (mac.matches("[0-9A-F]{12}") && !mac.equals("000000000000")) return mac;
        }
        return null;
    }
}
