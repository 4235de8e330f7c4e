package com.vorn.swlink;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import picocli.CommandLine.Command;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Parameters;
import picocli.CommandLine.Spec;

/**
 * The host's own ARP table, edited directly. The library answers 0 whether
 * or not the kernel changed anything, so the tool reads the table before
 * and after, and reports the difference as `ip monitor neigh` words it.
 */
@Command(name = "arp", mixinStandardHelpOptions = true, description = "Add or delete host ARP entries for a device.",
    subcommands = {ArpCommand.Set.class, ArpCommand.Delete.class})
final class ArpCommand extends Group {
    /** The host's entries for one address: on Linux as `ip -4 neigh show to ADDR` prints them. */
    static List<String> entries(String device) {
        return HostSystem.neighbours().entries(device);
    }

    /** The word after {@code key} ("dev", "lladdr", "proto") in an entry line, or null. */
    static String field(String entry, String key) {
        String[] w = entry.trim().split("\\s+");
        for (int i = 0; i + 1 < w.length; i++) if (w[i].equals(key)) return w[i + 1];
        return null;
    }

    static boolean permanent(String entry) {
        return Arrays.asList(entry.trim().split("\\s+")).contains("PERMANENT");
    }

    /** Runs `ip ARGS` and gives its output; an IOException with ip's own words when it cannot run or fails. */
    static String ip(String... args) throws IOException {
        List<String> argv = new ArrayList<>(List.of("ip"));
        argv.addAll(List.of(args));
        return HostSystem.run(StandardCharsets.UTF_8, argv);
    }

    /** What the kernel did, as `ip monitor neigh` says it: new entries as they are, gone ones after "Deleted". */
    static List<String> changes(List<String> before, List<String> after) {
        List<String> c = new ArrayList<>();
        for (String b : before) if (!after.contains(b) && !sameEntry(b, after)) c.add("Deleted " + b);
        for (String a : after) if (!before.contains(a) && !sameEntry(a, before)) c.add(a);
        return c;
    }

    /** A dynamic entry that only moved between reachability states is the same entry. */
    private static boolean sameEntry(String line, List<String> others) {
        if (line.endsWith("PERMANENT")) return false;
        String key = line.replaceAll(" (REACHABLE|STALE|DELAY|PROBE|FAILED|INCOMPLETE|NOARP|NONE)$", "");
        for (String o : others)
            if (!o.endsWith("PERMANENT") && o.replaceAll(" (REACHABLE|STALE|DELAY|PROBE|FAILED|INCOMPLETE|NOARP|NONE)$", "")
                .equals(key)) return true;
        return false;
    }

    /** Whether this process may change the ARP table (CAP_NET_ADMIN in its effective set). */
    static boolean mayChangeTable() {
        try {
            for (String l : Files.readAllLines(Path.of("/proc/self/status")))
                if (l.startsWith("CapEff:")) return (Long.parseUnsignedLong(l.substring(7).trim(), 16) & (1L << 12)) != 0;
        } catch (IOException | NumberFormatException e) {
            return true;
        }
        return true;
    }

    static int report(Tool tool, String command, String device, List<String> before, List<String> after, int rc) {
        Out out = tool.out;
        List<String> changed = changes(before, after);
        if (changed.isEmpty()) {
            if (!mayChangeTable())
                return out.fail(command, device, Exit.NOT_PERMITTED,
                    "not permitted: changing the host's ARP table needs CAP_NET_ADMIN (run as root)", null);
            return out.fail(command, device, Exit.FAILED, "nothing changed"
                + (after.isEmpty() ? " (the kernel holds no entry for it)" : " (the kernel holds: "
                    + String.join("; ", after) + ")"), rc);
        }
        for (String c : changed) {
            if (out.json) out.line(new JsonLine("neigh").put("command", command).put("device", device)
                .put("change", c.startsWith("Deleted ") ? "deleted" : "added").put("entry", c.replaceFirst("^Deleted ", "")));
            else if (!out.quiet) out.term.out.println(c);
        }
        if (out.json && !out.quiet)
            out.line(new JsonLine("result").put("command", command).put("device", device).put("status", rc)
                .put("exit", Exit.OK).put("message", changed.size() + " change(s)"));
        return Exit.OK;
    }

    @Command(name = "set", mixinStandardHelpOptions = true,
        description = "Add a static ARP entry DEVICE -> MAC on the interface IFACE, replacing the device's other entries.")
    static final class Set extends ToolCommand {
        @Spec
        CommandSpec command;

        @Parameters(index = "0", paramLabel = "DEVICE", description = "Device address.")
        String device;

        @Parameters(index = "1", paramLabel = "MAC",
            description = "02:5e:00:00:01:01, 02-5E-00-00-01-01, 025e.0000.0101 or 025E00000101.")
        String mac;

        @Parameters(index = "2", paramLabel = "IFACE",
            description = "Host interface: a name (eth1), for which its first IPv4 address is used, or an address.")
        String iface;

        int run(Tool tool) throws Exception {
            Options.ipv4(command, "DEVICE", device);
            byte[] b = Mac.parse(mac);
            if (b == null)
                throw new ParameterException(command.commandLine(), mac + ": not a MAC address (six bytes, such as 02:5e:00:00:01:01)");
            String why = Mac.notOneDevice(b);
            if (why != null) throw new ParameterException(command.commandLine(), mac + ": " + why);
            String address = Options.interfaceAddress(command, "IFACE", iface);
            List<String> before = entries(device);
            int rc = tool.call(h -> h.dll_set_arp_table(device, Mac.digits(b), address)).status;
            return report(tool, name(), device, before, entries(device), rc);
        }
    }

    @Command(name = "delete", mixinStandardHelpOptions = true, description = "Delete every host ARP entry for DEVICE.")
    static final class Delete extends ToolCommand {
        @Spec
        CommandSpec command;

        @Parameters(index = "0", paramLabel = "DEVICE", description = "Device address.")
        String device;

        int run(Tool tool) throws Exception {
            Options.ipv4(command, "DEVICE", device);
            List<String> before = entries(device);
            int rc = tool.call(h -> h.dll_delete_arp_table(device)).status;
            return report(tool, name(), device, before, entries(device), rc);
        }
    }
}
