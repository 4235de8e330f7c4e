package com.vorn.swlink;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.function.Supplier;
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

    /**
     * Runs one search and reports it. Devices go out as JSON lines as they
     * arrive with --json; otherwise a terminal's stderr shows the count so far
     * and the time, and the table follows on stdout when the search ends.
     */
    static int search(Tool tool, String command, DeviceRecord.Method method, SearchCall call) throws Exception {
        return search(tool, command, method, List.of(), call);
    }

    /** As above; a broadcast answer's host field is made the host's own address, {@code probedFrom} the interfaces given. */
    static int search(Tool tool, String command, DeviceRecord.Method method, List<String> probedFrom, SearchCall call)
            throws Exception {
        DeviceTable table = new DeviceTable();
        long start = System.nanoTime();
        Tool.Outcome o = runSearch(tool, command, method, probedFrom, table, start,
            () -> "searching: " + devices(table.size()) + " found, " + elapsed(start), call);
        return searchResult(tool, command, table, o);
    }

    /**
     * Runs one search and returns its outcome, the devices in {@code table}
     * and, unless --json, the table printed. {@code liveText} is what a
     * terminal's stderr shows while it runs.
     */
    static Tool.Outcome runSearch(Tool tool, String command, DeviceRecord.Method method, DeviceTable table, long start,
            Supplier<String> liveText, SearchCall call) throws Exception {
        return runSearch(tool, command, method, List.of(), table, start, liveText, call);
    }

    static Tool.Outcome runSearch(Tool tool, String command, DeviceRecord.Method method, List<String> probedFrom,
            DeviceTable table, long start, Supplier<String> liveText, SearchCall call) throws Exception {
        Out out = tool.out;
        Term term = tool.term;
        boolean live = term.errTty && !out.json && !out.quiet;
        tool.onDevice = record -> {
            DeviceRecord r;
            try {
                r = DeviceRecord.parse(record, method);
            } catch (XmlRecord.BadRecord e) {
                out.note("skipped an unreadable device record: " + e.getMessage());
                return;
            }
            if (method == DeviceRecord.Method.BROADCAST) {
                String ip = r.get("ip");
                // The route's source address: a connected UDP socket, nothing sent, so any port does.
                r = r.withHost(DeviceRecord.answerHost(Neighbour.onLink(ip), Neighbour.localAddressFor(ip, 9),
                    probedFrom, r.get("model"), r.get("host")));
            }
            if (table.add(r) && out.json) term.out.println(r.toJson(command));
        };
        Thread ticker = live ? new Thread(() -> tick(term, liveText), "swlink-ticker") : null;
        Tool.Outcome o;
        try {
            tool.handler();
            if (ticker != null) {
                // The first count is drawn here, not by the ticker: a search
                // that ends before the ticker thread is first scheduled (a
                // busy machine, no interface to probe) still shows it.
                term.live(liveText.get());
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
        if (!(command.equals("sweep") && o.status == 0 && tool.log.hasLines())) showTable(tool, table, start);
        return o;
    }

    /** The table on stdout, and on a terminal how many were found in how long; nothing more with --json. */
    static void showTable(Tool tool, DeviceTable table, long start) {
        Out out = tool.out;
        if (out.json) return;
        out.data(table.render());
        if (tool.term.errTty && !out.quiet) tool.term.err.printf("%s found in %s%n", devices(table.size()), elapsed(start));
    }

    /**
     * The addresses of the last search that found devices, beside the log,
     * one a line, for the shell's completion of DEVICE.
     */
    static void rememberAddresses(Tool tool, DeviceTable table) {
        if (tool.term.log == null || table.size() == 0) return;
        Path dir = Path.of(tool.term.log).toAbsolutePath().getParent();
        StringBuilder b = new StringBuilder();
        for (DeviceRecord r : table.sorted()) b.append(r.get("ip")).append('\n');
        try {
            Path tmp = Files.createTempFile(dir, ".addresses-", ".tmp");
            Files.write(tmp, b.toString().getBytes(StandardCharsets.UTF_8));
            Files.move(tmp, dir.resolve("addresses"), StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        } catch (IOException | RuntimeException e) {
            // Completion goes without them.
        }
    }

    /** A search's status as the user sees it: the table was the answer, or its cause. */
    private static int searchResult(Tool tool, String command, DeviceTable table, Tool.Outcome o) {
        rememberAddresses(tool, table);
        Out out = tool.out;
        if (o.status == 0 && !out.json) return Exit.OK;
        if (o.status == 0) return out.ok(command, null, table.size() + " devices found", 0);
        return Result.report(tool, new Cause.Call(command, null), o.status, o.lines);
    }

    private static void tick(Term term, Supplier<String> liveText) {
        while (!Thread.currentThread().isInterrupted()) {
            try {
                Thread.sleep(100);
            } catch (InterruptedException e) {
                return;
            }
            term.live(liveText.get());
        }
    }

    static String devices(int n) {
        return n + " device" + (n == 1 ? "" : "s");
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
        description = {"Find the devices on the host's own networks by a broadcast probe.",
            "The search ends once no answer has come for 0.5 s. The host column is the host's own address that"
                + " reaches the device, as in sweep: the source address of the route to it; for a device off every"
                + " subnet of the host, the one --iface address probed from (or, for VGX models, the address that"
                + " the answer came to), else -."})
    static final class Discover extends ToolCommand {
        @Option(names = "--port", defaultValue = "50000", description = "Discovery port of the devices (default: ${DEFAULT-VALUE}).")
        int port;

        @Spec
        CommandSpec command;

        @Option(names = "--iface", paramLabel = "IFACE", split = ",",
            description = "Probe only from these interfaces: names (eth1), for each of which its first IPv4 address"
                + " is used, or addresses (default: every interface).")
        List<String> ifaces = new ArrayList<>();

        @Option(names = "--probes", paramLabel = "N",
            description = "Probes in all, 100 ms apart on every interface, for lossy links: 1 to " + SEARCH_PROBES_MAX
                + " (default: 1); each device answers once per interface.")
        Integer probes;

        int run(Tool tool) throws Exception {
            Options.checkPort(command, "--port", port);
            // Like the sweep's pacing, it reaches the library through the launcher's environment.
            if (probes != null && (probes < 1 || probes > SEARCH_PROBES_MAX))
                throw new ParameterException(command.commandLine(), "--probes must be 1 to " + SEARCH_PROBES_MAX);
            if (probes != null && !String.valueOf(probes).equals(System.getenv(SEARCH_PROBES_VARIABLE)))
                throw new ParameterException(command.commandLine(), "--probes reaches the library only through the swlink launcher, as "
                    + SEARCH_PROBES_VARIABLE);
            String[] list = new String[ifaces.size()];
            for (int i = 0; i < list.length; i++) list[i] = Options.interfaceAddress(command, "--iface", ifaces.get(i));
            return search(tool, "discover", DeviceRecord.Method.BROADCAST, List.of(list), h -> list.length == 0
                ? h.dll_search_device(port)
                : h.dll_search_device_by_network_interfaces(port, list, list.length));
        }
    }

    @Command(name = "sweep", mixinStandardHelpOptions = true,
        description = {"Find devices anywhere the host can route to: ping every address of a range (START END, or"
            + " START as a CIDR block) or a list (--list), then ask each address that answers for its information text.",
            "Uses raw ICMP sockets with CAP_NET_RAW, else ICMP datagram sockets where the sysctl",
            "  net.ipv4.ping_group_range",
            "holds the user's group; exits 7 when neither is allowed.",
            "A CIDR block below /31 leaves out its network and broadcast addresses, as fping -g does.",
            "The library stops one sweep after 180 s, so a long range is probed in calls that can each finish; more"
                + " than 65536 addresses are asked first (--yes off a terminal). Only addresses probed to the end"
                + " are reported: unreachable ones one range to a line.",
            "The host column is the host's own address that reaches the device (the source address of the route"
                + " to it, which the reply came to), as in discover.",
            "Exit status 0 when a device was found, 1 when none was."})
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

        @Option(names = "--yes", description = "Start a sweep of more than 65536 addresses without asking.")
        boolean yes;

        @Option(names = "--addresses-per-call", paramLabel = "N", hidden = true,
            description = "At most N addresses in one library call, fewer than the pacing allows: shows the split"
                + " on a small range.")
        Integer perCallAtMost;

        @Option(names = "--ping-wait", defaultValue = "100", paramLabel = "MS", hidden = true,
            description = "Passed to the library, which does not use it.")
        int pingWait;

        int run(Tool tool) throws Exception {
            CommandLine cl = command.commandLine();
            Options.checkPort(command, "--port", port);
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
            int waitMs = timeoutMs != null ? timeoutMs : SWEEP_WAIT_MAX;
            int tries = retries != null ? retries + 1 : 5;
            int perCall = addressesPerCall(waitMs, tries);
            if (perCallAtMost != null) {
                if (perCallAtMost < 1) throw new ParameterException(cl, "--addresses-per-call takes 1 or more");
                perCall = Math.min(perCall, perCallAtMost);
            }
            if (range == null) {
                askAboveLimit(cl, list.size(), waitMs, tries);
                List<String[]> parts = new ArrayList<>();
                for (long[] c : calls(0, list.size() - 1, perCall))
                    parts.add(list.subList((int) c[0], (int) c[1] + 1).toArray(new String[0]));
                return sweep(tool, h -> {
                    for (String[] part : parts) {
                        int rc = h.dll_unicast_search_by_list(part, port, pingWait);
                        if (rc != 0) return rc;
                    }
                    return 0;
                }, port);
            }
            long first = DeviceRecord.ipv4Value(range[0]), last = DeviceRecord.ipv4Value(range[1]);
            if (first > last)
                throw new ParameterException(cl, "the range is reversed: " + range[0] + " is after " + range[1]);
            // The library sweeps up to, not including, the broadcast address 255.255.255.255.
            if (last == 0xFFFFFFFFL)
                throw new ParameterException(cl, "END must be below 255.255.255.255");
            askAboveLimit(cl, last - first + 1, waitMs, tries);
            // Calls that can each finish within the library's limit, so that no address goes unprobed.
            List<long[]> calls = calls(first, last, perCall);
            return sweep(tool, h -> {
                for (long[] c : calls) {
                    int rc = h.dll_unicast_search(dotted(c[0]), dotted(c[1]), port, 0, pingWait);
                    if (rc != 0) return rc;
                }
                return 0;
            }, port);
        }

        /** A range above a /16 takes long: said, with how long, and asked on a terminal; --yes elsewhere. */
        private void askAboveLimit(CommandLine cl, long count, int waitMs, int tries) {
            if (count <= ASK_ABOVE || yes) return;
            String what = count + " addresses take up to " + duration(worstSeconds(count, waitMs, tries)) + " at "
                + waitMs + " ms a wait and " + tries + " request" + (tries == 1 ? "" : "s") + " an address";
            if (!Swlink.tool().term.tty || !Secret.canAsk())
                throw new ParameterException(cl, what + "; give --yes to start, or a smaller range");
            String answer = Secret.confirm("swlink: " + what + ". Start? [y/N] ");
            if (answer == null || !answer.trim().toLowerCase(java.util.Locale.ROOT).startsWith("y"))
                throw new Exit.Failure(Exit.FAILED, "nothing probed");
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

    static final String SEARCH_PROBES_VARIABLE = "SWLINK64_SEARCH_PROBES";
    static final int SEARCH_PROBES_MAX = 5;
    static final String SWEEP_WAIT_VARIABLE = "SWLINK64_SWEEP_WAIT_MS";
    static final String SWEEP_TRIES_VARIABLE = "SWLINK64_SWEEP_TRIES";
    static final int SWEEP_WAIT_MIN = 100;
    static final int SWEEP_WAIT_MAX = 6000;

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

    /** The library's time limit of one sweep call, and its gap between two requests. */
    static final int SWEEP_LIMIT_MS = 180000;
    static final int SEND_GAP_MS = 16;
    /** Requests that one sweep call keeps waiting at once. */
    static final int IN_FLIGHT = 64;
    /** Sweep calls end this long before the library's limit: its queries and its last waits. */
    static final int SWEEP_MARGIN_MS = 10000;
    /** A range above a /16 asks first. */
    static final long ASK_ABOVE = 65536;
    /** Failed sends, with none that worked, after which a sweep is ended: nothing can be sent. */
    static final int SEND_FAILURES_TO_END = 64;

    /** The time that one address may take at worst (no answer to any try), in ms. */
    static double msPerAddress(int waitMs, int tries) {
        return tries * Math.max(SEND_GAP_MS, (double) waitMs / IN_FLIGHT);
    }

    /** How many addresses one sweep call can probe to the end within the library's limit. */
    static int addressesPerCall(int waitMs, int tries) {
        double room = SWEEP_LIMIT_MS - SWEEP_MARGIN_MS - (double) waitMs * tries;
        return (int) Math.max(1, Math.floor(room / msPerAddress(waitMs, tries)));
    }

    /**
     * The values {@code first} to {@code last} (inclusive) in runs of at most
     * {@code perCall}, each run {FIRST, LAST}: one library call each, in
     * order, every value in exactly one. Empty when {@code last < first}.
     */
    static List<long[]> calls(long first, long last, int perCall) {
        List<long[]> out = new ArrayList<>();
        for (long from = first; from <= last; from += perCall) out.add(new long[] {from, Math.min(last, from + perCall - 1)});
        return out;
    }

    /** The longest that {@code count} addresses take, in whole seconds, split into calls that can finish. */
    static long worstSeconds(long count, int waitMs, int tries) {
        long calls = (count + addressesPerCall(waitMs, tries) - 1) / addressesPerCall(waitMs, tries);
        return (long) Math.ceil((count * msPerAddress(waitMs, tries) + calls * (double) waitMs * tries) / 1000);
    }

    static String duration(long seconds) {
        if (seconds < 120) return seconds + " s";
        if (seconds < 7200) return (seconds + 59) / 60 + " min";
        return seconds / 3600 + " h " + (seconds % 3600 + 59) / 60 + " min";
    }

    /**
     * A sweep, told like fping: on a terminal the requests sent, addresses
     * answered and waiting while it runs; after the table, the addresses that
     * answered ping but gave no information text, with the cause of each, and
     * those whose every request went unanswered, as the library's lines of
     * this call tell them. A sweep that probed nothing prints no results and
     * is never a success; one that found no device exits 1. ^C prints what
     * was found so far.
     */
    static int sweep(Tool tool, SearchCall call, int port) throws Exception {
        DeviceTable table = new DeviceTable();
        long start = System.nanoTime();
        SweepLines seen = new SweepLines(tool.log);
        Out out = tool.out;
        Thread monitor = null;
        if (tool.log.hasLines()) {
            monitor = new Thread(() -> watch(tool, seen), "swlink-sweep");
            monitor.setDaemon(true);
            monitor.start();
        }
        tool.onInterrupt = () -> {
            if (!out.json) out.data(table.render());
            results(tool, seen, port);
            out.note("sweep: interrupted; the results so far are above");
        };
        Tool.Outcome o;
        try {
            o = runSearch(tool, "sweep", DeviceRecord.Method.SWEEP, table, start,
                () -> "sweeping: " + seen.counts() + ", " + devices(table.size()) + ", " + elapsed(start), call);
        } finally {
            tool.onInterrupt = null;
            if (monitor != null) monitor.interrupt();
        }
        if (!tool.log.hasLines()) return searchResult(tool, "sweep", table, o);
        seen.poll();
        seen.close();
        if (o.status == 0 && (seen.nothingProbed || Cause.nothingProbed(o.lines)))
            return Result.report(tool, new Cause.Call("sweep", null), o.status, o.lines, false, null);
        if (o.status == 0 && seen.sent == 0 && seen.listed.size() > 0)
            return out.fail("sweep", null, Exit.FAILED, "no echo request could be sent; the library's lines are in "
                + tool.term.log, null);
        showTable(tool, table, start);
        results(tool, seen, port);
        if (o.status == 0 && table.size() == 0)
            return out.fail("sweep", null, Exit.FAILED, "no device found", null);
        return searchResult(tool, "sweep", table, o);
    }

    /** After the table: the addresses without an information text and why, then those that never answered. */
    private static void results(Tool tool, SweepLines seen, int port) {
        Out out = tool.out;
        synchronized (seen) {
            for (Map.Entry<String, Integer> e : seen.notDevices.entrySet()) {
                int status = e.getValue();
                Integer curl = seen.curlResults.get(e.getKey());
                Cause.Call c = new Cause.Call("sweep", e.getKey());
                c.port = port;
                String cause = curl != null && curl != 0 ? Cause.of(c, status, List.of("curl error " + curl)).message
                    : null;
                if (out.json) {
                    JsonLine l = new JsonLine("not_device").put("command", "sweep").put("ip", e.getKey())
                        .put("status", status).put("meaning", StatusText.of(status));
                    if (cause != null) l.put("curl", curl.longValue()).put("cause", cause);
                    out.line(l);
                } else if (cause != null) {
                    out.data("not a device: " + e.getKey() + " answers ping, but its information query failed: "
                        + cause + "\n");
                } else {
                    out.data("not a device: " + e.getKey() + " answers ping, but its information query gave " + status
                        + " (" + StatusText.of(status) + ")\n");
                }
            }
            if (out.json) {
                seen.forEachUnreachable(a -> out.line(new JsonLine("unreachable").put("command", "sweep").put("ip", dotted(a))));
            } else {
                SweepLines.Ranges ranges = new SweepLines.Ranges(r -> out.data("unreachable: " + r + "\n"));
                seen.forEachUnreachable(ranges);
                ranges.end();
            }
            long unfinished = seen.unfinished();
            if (unfinished > 0)
                out.note("sweep: " + unfinished + " address" + (unfinished == 1 ? " was" : "es were") + " not probed to"
                    + " the end" + (seen.stopped ? " (the library stops a sweep at 180 s)" : "")
                    + ": they are not reported");
        }
    }

    /**
     * Reads the sweep's lines as they come, so that the log file is cut in
     * time and a sweep that can send nothing is ended: it holds no ARP pin,
     * so ending the process leaves nothing behind.
     */
    private static void watch(Tool tool, SweepLines seen) {
        while (!Thread.currentThread().isInterrupted()) {
            try {
                Thread.sleep(100);
            } catch (InterruptedException e) {
                return;
            }
            seen.poll();
            if (seen.nothingCanBeSent(SEND_FAILURES_TO_END)) {
                tool.onInterrupt = null;
                int errno;
                synchronized (seen) {
                    errno = seen.lastSendErrno;
                }
                tool.out.fail("sweep", null, Exit.UNREACHABLE, "no echo request could be sent: " + Cause.errnoText(errno)
                    + " (errno " + errno + "); ended after " + SEND_FAILURES_TO_END + " requests, none sent", null);
                tool.term.out.flush();
                tool.exitStatus = Exit.UNREACHABLE;
                System.exit(Exit.UNREACHABLE);
            }
        }
    }

    @Command(name = "info", mixinStandardHelpOptions = true, description = "Print a device's information text.")
    static final class Info extends ToolCommand {
        @Mixin
        Options.Target target;

        @Override
        int defaultTimeout() {
            return 5;
        }

        int run(Tool tool) throws Exception {
            target.resolve();
            StringBuilder text = new StringBuilder();
            tool.onInfo = bytes -> text.append(XmlRecord.decode(bytes));
            Cause.Call c = target.call(name(), defaultTimeout());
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
