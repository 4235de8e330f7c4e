package com.vorn.swlink;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.util.ArrayList;
import java.util.List;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Spec;

/** Finding devices: broadcast discovery, range and list sweeps, one device's information text. */
final class DiscoveryCommands {
    private DiscoveryCommands() {}

    /** A native search call, which reports devices while it runs. */
    interface SearchCall {
        int run(NewVornCommandHandler h);
    }

    /**
     * Runs one search. Devices go out as JSON lines as they arrive with --json;
     * otherwise a terminal's stderr shows the count so far and the time, and
     * the table follows on stdout when the search ends.
     */
    static int search(Tool tool, String command, DeviceRecord.Method method, SearchCall call) throws Exception {
        Out out = tool.out;
        Term term = tool.term;
        DeviceTable table = new DeviceTable();
        long start = System.nanoTime();
        boolean live = term.errTty && !out.json && !out.quiet;
        tool.onDevice = record -> {
            DeviceRecord r;
            try {
                r = DeviceRecord.parse(record, method);
            } catch (XmlRecord.BadRecord e) {
                out.note("skipped an unreadable device record: " + e.getMessage());
                return;
            }
            if (table.add(r) && out.json) term.out.println(r.toJson(command));
        };
        Thread ticker = live ? new Thread(() -> tick(term, table, start), "swlink-ticker") : null;
        Tool.Outcome o;
        try {
            tool.handler();
            if (ticker != null) {
                // The first count is drawn here, not by the ticker: a search
                // that ends before the ticker thread is first scheduled (a
                // busy machine, no interface to probe) still shows it.
                showCount(term, table, start);
                ticker.setDaemon(true);
                ticker.start();
            }
            o = tool.call(call::run);
        } finally {
            tool.onDevice = r -> {};
            if (ticker != null) {
                ticker.interrupt();
                try {
                    ticker.join(1000);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
                term.endLive();
            }
        }
        if (!out.json) {
            out.data(table.render());
            if (live) term.err.printf("%d device%s found in %s%n", table.size(), table.size() == 1 ? "" : "s", elapsed(start));
        }
        Cause.Call c = new Cause.Call(command, null);
        if (o.status == 0 && !out.json) return Exit.OK;
        if (o.status == 0) return out.ok(command, null, table.size() + " devices found", 0);
        return Result.report(tool, c, o.status, o.lines);
    }

    private static void tick(Term term, DeviceTable table, long start) {
        while (!Thread.currentThread().isInterrupted()) {
            try {
                Thread.sleep(100);
            } catch (InterruptedException e) {
                return;
            }
            showCount(term, table, start);
        }
    }

    private static void showCount(Term term, DeviceTable table, long start) {
        int n = table.size();
        term.live("searching: " + n + " device" + (n == 1 ? "" : "s") + " found, " + elapsed(start));
    }

    static String elapsed(long startNanos) {
        return String.format("%.1f s", (System.nanoTime() - startNanos) / 1e9);
    }

    /**
     * The record of {@code device} from a broadcast probe on the interface
     * {@code iface} alone, drawn nowhere; null when it does not answer.
     */
    static DeviceRecord findByBroadcast(Tool tool, int port, String iface, String device) throws Exception {
        List<DeviceRecord> found = new ArrayList<>();
        tool.onDevice = record -> {
            try {
                DeviceRecord r = DeviceRecord.parse(record);
                if (r.get("ip").equals(device)) synchronized (found) { found.add(r); }
            } catch (XmlRecord.BadRecord e) {
                // Not the device's answer.
            }
        };
        try {
            tool.call(h -> h.dll_search_device_by_network_interfaces(port, new String[] {iface}, 1));
        } finally {
            tool.onDevice = r -> {};
        }
        synchronized (found) {
            return found.isEmpty() ? null : found.get(found.size() - 1);
        }
    }

    @Command(name = "discover", mixinStandardHelpOptions = true,
        description = "Find the devices on the host's own networks by a broadcast probe.")
    static final class Discover extends ToolCommand {
        @Option(names = "--port", defaultValue = "50000", description = "Discovery port of the devices (default: ${DEFAULT-VALUE}).")
        int port;

        @Spec
        CommandSpec command;

        @Option(names = "--iface", paramLabel = "IFACE", split = ",",
            description = "Probe only from these interfaces: names (eth1), for each of which its first IPv4 address"
                + " is used, or addresses (default: every interface).")
        List<String> ifaces = new ArrayList<>();

        int run(Tool tool) throws Exception {
            String[] list = new String[ifaces.size()];
            for (int i = 0; i < list.length; i++) list[i] = Options.interfaceAddress(command, "--iface", ifaces.get(i));
            return search(tool, "discover", DeviceRecord.Method.BROADCAST, h -> list.length == 0
                ? h.dll_search_device(port)
                : h.dll_search_device_by_network_interfaces(port, list, list.length));
        }
    }

    @Command(name = "sweep", mixinStandardHelpOptions = true,
        description = {"Find devices anywhere the host can route to: ping every address of a range (START END) or"
            + " a list (--list), then ask each address that answers for its information text.",
            "Needs raw ICMP sockets (root or CAP_NET_RAW)."})
    static final class Sweep extends ToolCommand {
        @Spec
        CommandSpec command;

        @Parameters(index = "0", arity = "0..1", paramLabel = "START", description = "First address of the range.")
        String start;

        @Parameters(index = "1", arity = "0..1", paramLabel = "END", description = "Last address of the range, inclusive.")
        String end;

        @Option(names = "--list", paramLabel = "ADDR", split = ",", description = "Addresses to probe instead of a range.")
        List<String> list = new ArrayList<>();

        @Option(names = "--port", defaultValue = "443", description = "Command port for the information queries (default: ${DEFAULT-VALUE}).")
        int port;

        @Option(names = "--ping-wait", defaultValue = "100", paramLabel = "MS", hidden = true,
            description = "Passed to the library, which does not use it.")
        int pingWait;

        int run(Tool tool) throws Exception {
            boolean isRange = start != null && end != null;
            if (list.isEmpty() != isRange || (start != null && !isRange))
                throw new ParameterException(command.commandLine(), "give either START END or --list ADDR[,ADDR...]");
            for (String a : isRange ? List.of(start, end) : list)
                if (DeviceRecord.ipv4Value(a) > 0xFFFFFFFFL)
                    throw new ParameterException(command.commandLine(), "not a dotted IPv4 address: " + a);
            if (!list.isEmpty()) {
                String[] addrs = list.toArray(new String[0]);
                return search(tool, "sweep", DeviceRecord.Method.SWEEP, h -> h.dll_unicast_search_by_list(addrs, port, pingWait));
            }
            // The library sweeps up to, not including, the broadcast address 255.255.255.255.
            if (DeviceRecord.ipv4Value(end) == 0xFFFFFFFFL)
                throw new ParameterException(command.commandLine(), "END must be below 255.255.255.255");
            return search(tool, "sweep", DeviceRecord.Method.SWEEP, h -> h.dll_unicast_search(start, end, port, 0, pingWait));
        }
    }

    @Command(name = "info", mixinStandardHelpOptions = true, description = "Print a device's information text.")
    static final class Info extends ToolCommand {
        @Mixin
        Options.Target target;

        int run(Tool tool) throws Exception {
            target.resolve();
            StringBuilder text = new StringBuilder();
            tool.onInfo = bytes -> text.append(XmlRecord.decode(bytes));
            Cause.Call c = new Cause.Call(name(), target.device);
            c.port = target.port;
            c.timeout = target.timeout(5);
            Tool.Outcome o;
            try {
                o = tool.pinned(c,
                    h -> h.dll_device_get_info(target.device, target.port, target.mac, target.iface, c.timeout));
            } finally {
                tool.onInfo = b -> {};
            }
            // A positive count is the text's length; 0 is a success with an empty text.
            if (o.status < 0) return Result.report(tool, c, o.status, o.lines);
            if (tool.out.json) {
                tool.out.line(new JsonLine("info").put("command", name()).put("device", target.device)
                    .put("text", text.toString()));
            } else if (o.status > 0) {
                tool.out.data(DeviceTable.printableLines(text.toString()));
            } else {
                tool.out.note("info " + target.device + ": the device's information text is empty");
            }
            return Exit.OK;
        }
    }
}
