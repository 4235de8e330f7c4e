package com.vorn.swlink;

import java.io.IOException;
import java.net.DatagramSocket;
import java.net.Inet4Address;
import java.net.InterfaceAddress;
import java.net.NetworkInterface;
import java.net.SocketException;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.util.Collections;
import java.util.List;

/** Defaults for a device's MAC text and the host interface address that reaches it. */
final class Neighbour {
    private Neighbour() {}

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
     * table (/proc/net/arp on Linux, `arp -a` on Windows); when it has no
     * entry, one connection to the device's command port makes the system
     * resolve it. Null when it stays unknown (a device behind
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

    /**
     * Whether {@code device} lies in the subnet of one of the host's own
     * IPv4 addresses, so that it is reached on the link and not through a
     * gateway. When the interfaces cannot be read it counts as on the link,
     * which keeps the ARP pin.
     */
    static boolean onLink(String device) {
        long d = DeviceRecord.ipv4Value(device);
        try {
            for (NetworkInterface n : Collections.list(NetworkInterface.getNetworkInterfaces())) {
                for (InterfaceAddress a : n.getInterfaceAddresses()) {
                    if (!(a.getAddress() instanceof Inet4Address)) continue;
                    long own = DeviceRecord.ipv4Value(a.getAddress().getHostAddress());
                    if (sameSubnet(d, own, a.getNetworkPrefixLength())) return true;
                }
            }
            return false;
        } catch (SocketException | RuntimeException e) {
            return true;
        }
    }

    static boolean sameSubnet(long a, long b, int prefix) {
        if (prefix <= 0) return true;
        long mask = (0xFFFFFFFFL << (32 - Math.min(prefix, 32))) & 0xFFFFFFFFL;
        return (a & mask) == (b & mask);
    }

    static String fromArpTable(String device) {
        return HostSystem.neighbours().macOf(device);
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
