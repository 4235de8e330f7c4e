package com.vorn.swlink;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import picocli.CommandLine;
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

    /** Runs one search and reports its status. */
    static int search(Tool tool, boolean json, String command, SearchCall call) throws NativeLibrary.Unavailable {
        int rc = runSearch(tool, json, null, call);
        if (rc == 0 && !json) return 0;
        return Result.report(tool, json, command, null, rc);
    }

    /**
     * Runs one search and returns the library's status. Devices go out as
     * JSON lines as they arrive with --json; otherwise the table follows when
     * the search ends. On a terminal, a broadcast search shows the count so
     * far and the time on standard output; a sweep ({@code sweep} not null)
     * shows its requests sent, addresses answered and waiting on standard
     * error, as fping does.
     */
    static int runSearch(Tool tool, boolean json, SweepLog sweep, SearchCall call) throws NativeLibrary.Unavailable {
        Term term = tool.term;
        DeviceTable table = new DeviceTable();
        long start = System.nanoTime();
        boolean live = sweep == null ? term.tty && !json : stderrIsTerminal() && sweep.readable();
        tool.onDevice = record -> {
            DeviceRecord r;
            try {
                r = DeviceRecord.parse(record);
            } catch (XmlRecord.BadRecord e) {
                term.err.println("swlink: skipped an unreadable device record: " + e.getMessage());
                return;
            }
            if (table.add(r) && json) term.out.println(r.toJson());
        };
        NewVornCommandHandler h = tool.handler();
        Runnable show = sweep == null ? () -> showCount(term, table, start) : () -> showSweep(term, sweep, table, start);
        Thread ticker = live ? new Thread(() -> tick(show), "swlink-ticker") : null;
        int rc;
        try {
            if (ticker != null) {
                // The first count is drawn here, not by the ticker: a search
                // that ends before the ticker thread is first scheduled (a
                // busy machine, no interface to probe) still shows it.
                show.run();
                ticker.setDaemon(true);
                ticker.start();
            }
            rc = call.run(h);
        } finally {
            tool.onDevice = r -> {};
            if (ticker != null) {
                ticker.interrupt();
                try {
                    ticker.join(1000);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
                if (sweep == null) {
                    term.endLive();
                } else {
                    term.err.print("\r\033[K");
                    term.err.flush();
                }
            }
        }
        if (!json) {
            term.out.print(table.render());
            if (live) term.out.printf("%d device%s found in %s%n", table.size(), table.size() == 1 ? "" : "s", elapsed(start));
        }
        return rc;
    }

    private static void tick(Runnable show) {
        while (!Thread.currentThread().isInterrupted()) {
            try {
                Thread.sleep(100);
            } catch (InterruptedException e) {
                return;
            }
            show.run();
        }
    }

    private static void showCount(Term term, DeviceTable table, long start) {
        int n = table.size();
        term.live("searching: " + n + " device" + (n == 1 ? "" : "s") + " found, " + elapsed(start));
    }

    private static void showSweep(Term term, SweepLog sweep, DeviceTable table, long start) {
        sweep.poll();
        int n = table.size();
        term.err.print("\r\033[Ksweeping: " + sweep.counts() + ", " + n + " device" + (n == 1 ? "" : "s") + ", "
            + elapsed(start));
        term.err.flush();
    }

    /** The launcher says whether the user's standard error is a terminal. */
    private static boolean stderrIsTerminal() {
        return "1".equals(System.getProperty("swlink.errtty"));
    }

    static String elapsed(long startNanos) {
        return String.format("%.1f s", (System.nanoTime() - startNanos) / 1e9);
    }

    @Command(name = "discover", mixinStandardHelpOptions = true,
        description = "Find the devices on the host's own networks by a broadcast probe.")
    static final class Discover extends ToolCommand {
        @Option(names = "--port", defaultValue = "50000", description = "Discovery port of the devices (default: ${DEFAULT-VALUE}).")
        int port;

        @Option(names = "--iface", paramLabel = "ADDR", split = ",",
            description = "Probe only from these interface addresses (default: every interface).")
        List<String> ifaces = new ArrayList<>();

        int run(Tool tool) throws Exception {
            String[] list = ifaces.toArray(new String[0]);
            return search(tool, common.json, "discover", h -> list.length == 0
                ? h.dll_search_device(port)
                : h.dll_search_device_by_network_interfaces(port, list, list.length));
        }
    }

    @Command(name = "sweep", mixinStandardHelpOptions = true,
        description = {"Find devices anywhere the host can route to: ping every address of a range (START END, or"
            + " START as a CIDR block) or a list (--list), then ask each address that answers for its information text.",
            "Uses raw ICMP sockets with CAP_NET_RAW, else ICMP datagram sockets where net.ipv4.ping_group_range"
                + " holds the user's group; exits 7 when neither is allowed.",
            "A CIDR block below /31 leaves out its network and broadcast addresses, as fping -g does."})
    static final class Sweep extends ToolCommand {
        @Spec
        CommandSpec command;

        @Parameters(index = "0", arity = "0..1", paramLabel = "START",
            description = "First address of the range, or a CIDR block (10.0.0.0/24) alone.")
        String start;

        @Parameters(index = "1", arity = "0..1", paramLabel = "END", description = "Last address of the range, inclusive.")
        String end;

        @Option(names = "--list", paramLabel = "ADDR", split = ",", description = "Addresses to probe instead of a range.")
        List<String> list = new ArrayList<>();

        @Option(names = "--port", defaultValue = "443", description = "Command port for the information queries (default: ${DEFAULT-VALUE}).")
        int port;

        @Option(names = {"-t", "--timeout"}, paramLabel = "MS",
            description = "Wait for each reply, in ms, " + SWEEP_WAIT_MIN + " to " + SWEEP_WAIT_MAX + " (default: 6000).")
        Integer timeoutMs;

        @Option(names = {"-r", "--retries"}, paramLabel = "N",
            description = "Requests after the first to an address that does not answer, 0 to 4 (default: 4).")
        Integer retries;

        @Option(names = "--ping-wait", defaultValue = "100", paramLabel = "MS", hidden = true,
            description = "Passed to the library, which does not use it.")
        int pingWait;

        int run(Tool tool) throws Exception {
            CommandLine cl = command.commandLine();
            checkPacing(cl);
            String[] range = null;
            if (start != null && end == null && start.contains("/")) {
                range = cidrRange(cl, start);
            } else {
                boolean isRange = start != null && end != null;
                if (list.isEmpty() != isRange || (start != null && !isRange))
                    throw new ParameterException(cl, "give either START END or --list ADDR[,ADDR...] (or START as a CIDR block)");
                for (String a : isRange ? List.of(start, end) : list)
                    if (DeviceRecord.ipv4Value(a) > 0xFFFFFFFFL)
                        throw new ParameterException(cl, "not a dotted IPv4 address: " + a);
                if (isRange) range = new String[] {start, end};
            }
            if (range == null) {
                String[] addrs = list.toArray(new String[0]);
                SweepLog log = new SweepLog(tool.term.log);
                return sweepResult(tool, common.json, log, runSearch(tool, common.json, log,
                    h -> h.dll_unicast_search_by_list(addrs, port, pingWait)));
            }
            long first = DeviceRecord.ipv4Value(range[0]), last = DeviceRecord.ipv4Value(range[1]);
            if (first > last)
                throw new ParameterException(cl, "the range is reversed: " + range[0] + " is after " + range[1]);
            // The library sweeps up to, not including, the broadcast address 255.255.255.255.
            if (last == 0xFFFFFFFFL)
                throw new ParameterException(cl, "END must be below 255.255.255.255");
            String from = range[0], to = range[1];
            SweepLog log = new SweepLog(tool.term.log);
            return sweepResult(tool, common.json, log, runSearch(tool, common.json, log,
                h -> h.dll_unicast_search(from, to, port, 0, pingWait)));
        }

        /**
         * A JVM cannot set its own environment, so the launcher turns
         * --timeout and --retries into the library's variables before the
         * JVM starts; here they are only checked.
         */
        private void checkPacing(CommandLine cl) {
            if (timeoutMs != null && (timeoutMs < SWEEP_WAIT_MIN || timeoutMs > SWEEP_WAIT_MAX))
                throw new ParameterException(cl, "--timeout must be " + SWEEP_WAIT_MIN + " to " + SWEEP_WAIT_MAX + " ms");
            if (retries != null && (retries < 0 || retries > 4))
                throw new ParameterException(cl, "--retries must be 0 to 4");
            if ((timeoutMs != null && !String.valueOf(timeoutMs).equals(System.getenv(SWEEP_WAIT_VARIABLE)))
                || (retries != null && !String.valueOf(retries + 1).equals(System.getenv(SWEEP_TRIES_VARIABLE))))
                throw new ParameterException(cl, "--timeout and --retries reach the library only through the swlink"
                    + " launcher, as " + SWEEP_WAIT_VARIABLE + " and " + SWEEP_TRIES_VARIABLE);
        }
    }

    static final String SWEEP_WAIT_VARIABLE = "SWLINK64_SWEEP_WAIT_MS";
    static final String SWEEP_TRIES_VARIABLE = "SWLINK64_SWEEP_TRIES";
    static final int SWEEP_WAIT_MIN = 100;
    static final int SWEEP_WAIT_MAX = 6000;
    /** Exit status of a sweep that the system did not allow to probe anything. */
    static final int NOT_PERMITTED = 7;

    /** START and END of a CIDR block; below /31 without its network and broadcast addresses. */
    static String[] cidrRange(CommandLine cl, String block) {
        String[] parts = block.split("/", -1);
        long base = DeviceRecord.ipv4Value(parts[0]);
        if (parts.length != 2 || base > 0xFFFFFFFFL || !parts[1].matches("[0-9]{1,2}") || Integer.parseInt(parts[1]) > 32)
            throw new ParameterException(cl, "not a CIDR block: " + block);
        int prefix = Integer.parseInt(parts[1]);
        long size = 1L << (32 - prefix);
        long first = base & ~(size - 1) & 0xFFFFFFFFL, last = first + size - 1;
        if (prefix < 31) {
            first++;
            last--;
        }
        return new String[] {dotted(first), dotted(last)};
    }

    static String dotted(long v) {
        return (v >> 24 & 255) + "." + (v >> 16 & 255) + "." + (v >> 8 & 255) + "." + (v & 255);
    }

    /**
     * After the table: the addresses that answered ping but gave no
     * information text, and those that never answered, as the library's
     * lines of this call tell them. A sweep that probed nothing is never a
     * success.
     */
    static int sweepResult(Tool tool, boolean json, SweepLog log, int rc) {
        Term t = tool.term;
        log.poll();
        if (!log.readable()) return rc == 0 ? 0 : Result.report(tool, json, "sweep", null, rc);
        for (Map.Entry<String, Integer> e : log.notDevices.entrySet()) {
            if (json) {
                StringBuilder b = new StringBuilder("{\"event\":\"not_device\",\"address\":");
                Json.string(b, e.getKey()).append(",\"status\":").append(e.getValue()).append(",\"meaning\":");
                t.out.println(Json.string(b, StatusText.of(e.getValue())).append('}'));
            } else {
                t.out.println("not a device: " + e.getKey() + " answers ping, but its information query gave "
                    + e.getValue() + " (" + StatusText.of(e.getValue()) + ")");
            }
        }
        List<String> silent = log.unreachable();
        if (json) {
            for (String a : silent) {
                StringBuilder b = new StringBuilder("{\"event\":\"unreachable\",\"address\":");
                t.out.println(Json.string(b, a).append('}'));
            }
        } else if (!silent.isEmpty()) {
            t.out.println("unreachable: " + String.join(" ", silent));
        }
        if (rc == 0 && log.notPermitted != null) {
            if (json) {
                StringBuilder b = new StringBuilder("{\"event\":\"error\",\"command\":\"sweep\",\"message\":");
                t.out.println(Json.string(b, log.notPermitted).append('}'));
            }
            t.err.println("swlink: sweep: " + log.notPermitted);
            return NOT_PERMITTED;
        }
        if (rc == 0 && log.sent == 0 && !log.listed.isEmpty()) {
            t.err.println("swlink: sweep: no echo request could be sent; the library's diagnostic lines are in " + t.log);
            return 1;
        }
        return rc == 0 && !json ? 0 : Result.report(tool, json, "sweep", null, rc);
    }

    @Command(name = "info", mixinStandardHelpOptions = true, description = "Print a device's information text.")
    static final class Info extends ToolCommand {
        @Mixin
        Options.Target target;

        int run(Tool tool) throws Exception {
            target.resolve();
            StringBuilder text = new StringBuilder();
            tool.onInfo = bytes -> text.append(XmlRecord.decode(bytes));
            int rc;
            try {
                rc = tool.pinned(target.device,
                    h -> h.dll_device_get_info(target.device, target.port, target.mac, target.iface, target.timeout(5)));
            } finally {
                tool.onInfo = b -> {};
            }
            if (rc > 0 && common.json) {
                StringBuilder b = new StringBuilder("{\"event\":\"info\",\"device\":");
                Json.string(b, target.device).append(",\"text\":");
                tool.term.out.println(Json.string(b, text.toString()).append('}'));
            } else if (rc > 0) {
                tool.term.out.print(DeviceTable.printableLines(text.toString()));
                return 0;
            }
            return Result.report(tool, common.json, "info", target.device, rc, rc > 0);
        }
    }
}
