package com.vorn.swlink;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import picocli.CommandLine;

/** The command line itself: help everywhere, and usage errors found before the library is touched. */
class CommandLineTest {
    static final class Run {
        final ByteArrayOutputStream out = new ByteArrayOutputStream();
        final ByteArrayOutputStream err = new ByteArrayOutputStream();
        final int status;

        Run(String... args) {
            Term term = new Term(new PrintStream(out, true, StandardCharsets.UTF_8),
                new PrintStream(err, true, StandardCharsets.UTF_8), false, null);
            status = Swlink.commandLine(term).execute(args);
        }

        String out() {
            return out.toString(StandardCharsets.UTF_8);
        }

        String err() {
            return err.toString(StandardCharsets.UTF_8);
        }
    }

    static void leaves(CommandLine cl, List<List<String>> into, List<String> path) {
        for (var e : cl.getSubcommands().entrySet()) {
            if (e.getKey().equals("help")) continue;
            List<String> p = new ArrayList<>(path);
            p.add(e.getKey());
            into.add(p);
            leaves(e.getValue(), into, p);
        }
    }

    @Test
    void every_command_has_help() {
        List<List<String>> commands = new ArrayList<>();
        leaves(Swlink.commandLine(new Term(System.out, System.err, false, null)), commands, List.of());
        List<String> names = new ArrayList<>();
        for (List<String> c : commands) names.add(String.join(" ", c));
        assertEquals(List.of("discover", "sweep", "info", "verify", "passwd", "account", "account add",
            "account modify", "account remove", "network", "register", "config", "config export", "config import",
            "config partial", "firmware", "logs", "arp", "arp set", "arp delete", "locate", "trust", "trust show",
            "trust pin", "trust list", "trust remove"), names);
        for (List<String> c : commands) {
            List<String> args = new ArrayList<>(c);
            args.add("--help");
            Run r = new Run(args.toArray(new String[0]));
            assertEquals(0, r.status, String.join(" ", args));
            assertTrue(r.out().startsWith("Usage: swlink " + String.join(" ", c)), r.out());
        }
    }

    static Stream<Arguments> usageErrors() {
        return Stream.of(
            Arguments.of("no command", new String[] {}, "give one of the subcommands"),
            Arguments.of("unknown command", new String[] {"reboot"}, "Unmatched argument"),
            Arguments.of("group without its command", new String[] {"account"}, "give one of the subcommands: add, modify, remove"),
            Arguments.of("sweep without addresses", new String[] {"sweep"}, "give either START END or --list"),
            Arguments.of("sweep with a range and a list", new String[] {"sweep", "10.0.0.1", "10.0.0.9", "--list", "10.0.0.3"},
                "give either START END or --list"),
            Arguments.of("sweep up to the broadcast address", new String[] {"sweep", "10.0.0.1", "255.255.255.255"},
                "END must be below 255.255.255.255"),
            Arguments.of("sweep of a name", new String[] {"sweep", "--list", "switch-1"}, "not a dotted IPv4 address: switch-1"),
            Arguments.of("sweep of a reversed range", new String[] {"sweep", "10.0.0.9", "10.0.0.1"},
                "the range is reversed: 10.0.0.9 is after 10.0.0.1"),
            Arguments.of("sweep of a block with a bad prefix", new String[] {"sweep", "10.0.0.0/33"}, "not a CIDR block"),
            Arguments.of("sweep wait below 100 ms", new String[] {"sweep", "10.0.0.1", "10.0.0.2", "-t", "99"},
                "--timeout must be 100 to 6000 ms"),
            Arguments.of("sweep with 5 retries", new String[] {"sweep", "10.0.0.1", "10.0.0.2", "-r", "5"},
                "--retries must be 0 to 4"),
            Arguments.of("sweep pacing without the launcher", new String[] {"sweep", "10.0.0.1", "10.0.0.2", "-t", "500"},
                "reach the library only through the swlink launcher"),
            Arguments.of("discover with no probe", new String[] {"discover", "--probes", "0"}, "--probes must be 1 to 5"),
            Arguments.of("discover with 6 probes", new String[] {"discover", "--probes", "6"}, "--probes must be 1 to 5"),
            Arguments.of("discover probes without the launcher", new String[] {"discover", "--probes", "3"},
                "--probes reaches the library only through the swlink launcher"),
            Arguments.of("login without a password", new String[] {"verify", "10.0.0.1", "--mac", "020000000001",
                "--iface", "10.0.0.2"}, "no password"),
            Arguments.of("passwd without the new one", new String[] {"passwd", "10.0.0.1", "--password-file", "/dev/null", "--mac",
                "020000000001", "--iface", "10.0.0.2"}, "no new password: give --new-password-file"),
            Arguments.of("port that is not a number", new String[] {"verify", "10.0.0.1", "--port", "https"}, "Invalid value"),
            Arguments.of("export without a file", new String[] {"config", "export", "10.0.0.1"}, "Missing required parameter"),
            Arguments.of("network without a field", new String[] {"network", "10.0.0.1", "-p", "x", "--mac",
                "020000000001", "--iface", "10.0.0.2"}, "give at least one of --ip"),
            Arguments.of("network with a bad gateway", new String[] {"network", "10.0.0.1", "--gateway", "10.0.0.256",
                "-p", "x", "--mac", "020000000001", "--iface", "10.0.0.2"}, "--gateway 10.0.0.256: not a dotted IPv4"),
            Arguments.of("interface that does not exist", new String[] {"verify", "10.0.0.1", "--iface", "nosuch0",
                "-p", "x", "--mac", "020000000001"}, "--iface nosuch0: no such interface"),
            Arguments.of("attribute out of range", new String[] {"account", "add", "10.0.0.1", "acc", "--attr1", "3",
                "-p", "x", "--account-password", "y", "--mac", "020000000001", "--iface", "10.0.0.2"}, "--attr1 takes 1 or 2"),
            Arguments.of("account modify with a password alone would reset both attributes", new String[] {"account",
                "modify", "10.0.0.1", "acc", "--account-password", "y", "-p", "x", "--mac", "020000000001", "--iface",
                "10.0.0.2"}, "give both --attr1 and --attr2"),
            Arguments.of("account modify with one attribute would reset the other", new String[] {"account", "modify",
                "10.0.0.1", "acc", "--attr1", "2", "-p", "x", "--mac", "020000000001", "--iface", "10.0.0.2"},
                "give both --attr1 and --attr2"),
            Arguments.of("network --all-fields sends no field as 0.0.0.0", new String[] {"network", "10.0.0.1",
                "--all-fields", "--ip", "10.0.0.1", "--netmask", "255.255.255.0", "-p", "x", "--mac", "020000000001",
                "--iface", "10.0.0.2"}, "give --gateway, --dns1, --dns2, --ipflag as well"),
            Arguments.of("netmask with a hole", new String[] {"network", "10.0.0.1", "--netmask", "255.0.255.0",
                "-p", "x", "--mac", "020000000001", "--iface", "10.0.0.2"}, "--netmask 255.0.255.0: not a netmask"),
            Arguments.of("netmask of no bits", new String[] {"network", "10.0.0.1", "--netmask", "0.0.0.0",
                "-p", "x", "--mac", "020000000001", "--iface", "10.0.0.2"}, "a netmask of no bits"),
            Arguments.of("device address 0.0.0.0", new String[] {"network", "10.0.0.1", "--ip", "0.0.0.0",
                "-p", "x", "--mac", "020000000001", "--iface", "10.0.0.2"}, "--ip 0.0.0.0: the unspecified address"),
            Arguments.of("multicast device address", new String[] {"network", "10.0.0.1", "--ip", "224.0.0.5",
                "-p", "x", "--mac", "020000000001", "--iface", "10.0.0.2"}, "--ip 224.0.0.5: a multicast address"),
            Arguments.of("multicast gateway", new String[] {"network", "10.0.0.1", "--gateway", "239.1.2.3",
                "-p", "x", "--mac", "020000000001", "--iface", "10.0.0.2"}, "--gateway 239.1.2.3: a multicast address"),
            Arguments.of("reserved name server", new String[] {"network", "10.0.0.1", "--dns1", "240.0.0.1",
                "-p", "x", "--mac", "020000000001", "--iface", "10.0.0.2"}, "--dns1 240.0.0.1: a reserved"),
            Arguments.of("device address that is its subnet's broadcast", new String[] {"network", "10.0.0.1", "--ip",
                "10.0.1.255", "--netmask", "255.255.255.0", "-p", "x", "--mac", "020000000001", "--iface", "10.0.0.2"},
                "the broadcast address of its subnet"),
            Arguments.of("timeout of 0", new String[] {"verify", "10.0.0.1", "--timeout", "0", "-p", "x", "--mac",
                "020000000001", "--iface", "10.0.0.2"}, "--timeout takes 1 to 86400 seconds"),
            Arguments.of("negative timeout", new String[] {"info", "10.0.0.1", "--timeout", "-3", "--mac",
                "020000000001", "--iface", "10.0.0.2"}, "--timeout takes 1 to 86400 seconds"),
            Arguments.of("trust show with a timeout of 0", new String[] {"trust", "show", "10.0.0.1", "--timeout", "0"},
                "--timeout takes 1 to 86400 seconds"),
            Arguments.of("broadcast --mac", new String[] {"verify", "10.0.0.1", "--mac", "ff:ff:ff:ff:ff:ff", "-p", "x",
                "--iface", "10.0.0.2"}, "the broadcast MAC"),
            Arguments.of("arp set to the broadcast MAC", new String[] {"arp", "set", "10.0.0.1", "ff:ff:ff:ff:ff:ff",
                "10.0.0.2"}, "the broadcast MAC"),
            Arguments.of("arp set to the all-zero MAC", new String[] {"arp", "set", "10.0.0.1", "00:00:00:00:00:00",
                "10.0.0.2"}, "the all-zero MAC"),
            Arguments.of("discover on a port above 65535", new String[] {"discover", "--port", "70000"},
                "--port takes 1 to 65535"),
            Arguments.of("sweep on a port above 65535", new String[] {"sweep", "10.0.0.1", "10.0.0.2", "--port", "70000"},
                "--port takes 1 to 65535"),
            Arguments.of("sweep of more than a /16 without --yes", new String[] {"sweep", "10.0.0.0/15"},
                "131070 addresses take up to 20 h 44 min at 6000 ms a wait and 5 requests an address; give --yes"),
            Arguments.of("trust remove of an address that is none", new String[] {"trust", "remove", "10.231.1.300"},
                "DEVICE 10.231.1.300: not a dotted IPv4 address"));
    }

    /** Without a terminal to ask on, the account that logs in is not removed without --yes. */
    @Test
    void removing_the_login_account_needs_yes_off_a_terminal() {
        org.junit.jupiter.api.Assumptions.assumeFalse(Secret.canAsk(), "a terminal would be asked");
        Run r = new Run("account", "remove", "10.0.0.1", "admin", "-u", "admin", "-p", "x", "--mac", "020000000001",
            "--iface", "10.0.0.2");
        assertEquals(2, r.status, r.err());
        assertTrue(r.err().contains("admin is the account this command logs in with") && r.err().contains("give --yes"),
            r.err());
    }

    /** Each command on one device shows its own --timeout default, with the unit; the sweep keeps milliseconds. */
    @Test
    void help_shows_the_timeout_default_and_unit() {
        for (String[] c : new String[][] {{"info", "5"}, {"verify", "10"}, {"logs", "60"}, {"firmware", "300"}}) {
            String help = new Run(c[0], "--help").out().replaceAll("\\s+", " ");
            assertTrue(help.contains("--timeout=SECONDS Seconds that each exchange") && help.contains("(default: " + c[1] + " s)"),
                c[0] + ": " + help);
        }
        String sweep = new Run("sweep", "--help").out().replaceAll("\\s+", " ");
        assertTrue(sweep.contains("-t, --timeout=MS") && sweep.contains("in ms"), sweep);
    }

    /** Paths and sysctl names stand whole in the help, never broken across lines. */
    @Test
    void help_keeps_paths_and_names_whole() {
        assertTrue(new Run("--help").out().contains("\n  ~/.local/state/swlink/swlink.log\n"), new Run("--help").out());
        assertTrue(new Run("sweep", "--help").out().contains("\n  net.ipv4.ping_group_range\n"), new Run("sweep", "--help").out());
    }

    @Test
    void help_of_a_subcommand() {
        Run r = new Run("help", "config", "export");
        assertEquals(0, r.status, r.err());
        assertTrue(r.out().startsWith("Usage: swlink config export "), r.out());
    }

    @Test
    void version_on_every_command() {
        for (String[] c : new String[][] {{"--version"}, {"info", "--version"}, {"config", "export", "--version"}}) {
            Run r = new Run(c);
            assertEquals(0, r.status, String.join(" ", c));
            assertEquals("swlink 0.1.0\n", r.out(), String.join(" ", c));
        }
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("usageErrors")
    void usage_error(String name, String[] args, String message) {
        Run r = new Run(args);
        assertEquals(2, r.status, r.err());
        String[] lines = r.err().split("\n");
        assertEquals(2, lines.length, r.err());
        assertTrue(lines[0].startsWith("swlink: ") && lines[0].contains(message), r.err());
        assertTrue(lines[1].matches("swlink: try 'swlink( [a-z]+)* --help' for more information"), r.err());
        assertEquals("", r.out());
    }

    /** Every help shows the exit statuses, each with its own meaning. */
    @Test
    void help_shows_the_exit_statuses() {
        for (String[] args : new String[][] {{"--help"}, {"verify", "--help"}, {"config", "export", "--help"}}) {
            String help = new Run(args).out();
            assertTrue(help.contains("Exit status:"), help);
            for (int code = 0; code <= 7; code++)
                assertTrue(help.matches("(?s).*\\n +" + code + " +" + java.util.regex.Pattern.quote(Exit.table().get(String.valueOf(code))) + "\\n.*"),
                    code + " in " + help);
        }
    }

    /** One sweep call must finish within the library's 180 s: a range is split into calls of this many. */
    @Test
    void sweep_calls_fit_the_library_limit() {
        for (int[] c : new int[][] {{6000, 5, 298}, {200, 2, 5300}, {100, 1, 10618}}) {
            int per = DiscoveryCommands.addressesPerCall(c[0], c[1]);
            assertEquals(c[2], per, c[0] + " ms, " + c[1] + " tries");
            double worst = per * DiscoveryCommands.msPerAddress(c[0], c[1]) + c[0] * c[1];
            assertTrue(worst <= DiscoveryCommands.SWEEP_LIMIT_MS - DiscoveryCommands.SWEEP_MARGIN_MS, "" + worst);
        }
    }

    /**
     * A range split into library calls: every address in exactly one call, in
     * order, none of more addresses than can finish at the pacing.
     */
    @Test
    void sweep_ranges_split_into_calls_that_cover_them_once() {
        long top = 0xFFFFFFFEL; // the highest END a sweep takes
        long[][] cases = { // first, last, waitMs, tries
            {0x0A000001L, 0x0A00FFFEL, 6000, 5}, // a /16 at the default pacing: many calls
            {0x0A000001L, 0x0AFFFFFEL, 100, 1}, // a /8, fast
            {0x0A000001L, 0x0A000001L + 297, 6000, 5}, // exactly one call's worth
            {0x0A000001L, 0x0A000001L + 298, 6000, 5}, // one more: a second call of one address
            {0x0A000005L, 0x0A000005L, 200, 2}, // one address
            {top - 20000, top, 100, 1}, // up to the top of the address space
        };
        for (long[] c : cases) {
            int per = DiscoveryCommands.addressesPerCall((int) c[2], (int) c[3]);
            List<long[]> calls = DiscoveryCommands.calls(c[0], c[1], per);
            String what = DiscoveryCommands.dotted(c[0]) + "-" + DiscoveryCommands.dotted(c[1]) + " at " + c[2] + " ms";
            assertEquals((c[1] - c[0]) / per + 1, calls.size(), what);
            long next = c[0];
            for (long[] call : calls) {
                assertEquals(next, call[0], what + ": a gap or an overlap before " + DiscoveryCommands.dotted(call[0]));
                assertTrue(call[1] >= call[0] && call[1] - call[0] + 1 <= per, what + ": a call of " + (call[1] - call[0] + 1));
                next = call[1] + 1;
            }
            assertEquals(c[1] + 1, next, what + ": the last address is not the range's end");
        }
        assertTrue(DiscoveryCommands.calls(5, 4, 10).isEmpty(), "an empty list makes no call");
        assertEquals("0-2 3-5 6-6", String.join(" ", DiscoveryCommands.calls(0, 6, 3).stream()
            .map(a -> a[0] + "-" + a[1]).toArray(String[]::new)));
    }

    @Test
    void unreachable_addresses_in_ranges() {
        assertEquals(List.of("10.0.0.1-10.0.0.3", "10.0.0.7", "10.0.0.255-10.0.1.0"), SweepLines.ranges(List.of(
            "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.7", "10.0.0.255", "10.0.1.0")));
        assertEquals("10.231.1.6", SweepLines.fromHex("601e70a"));
    }

    /** A sweep's addresses cost a bit each, walked in ascending order across pages. */
    @Test
    void address_set_in_pages() {
        AddressSet set = new AddressSet();
        for (String a : List.of("10.0.1.0", "9.255.255.255", "10.0.0.255", "10.0.0.255")) set.add(a);
        List<String> seen = new ArrayList<>();
        set.forEach(v -> seen.add(DiscoveryCommands.dotted(v)));
        assertEquals(List.of("9.255.255.255", "10.0.0.255", "10.0.1.0"), seen);
        assertEquals(3, set.size());
        assertTrue(set.contains("10.0.1.0") && !set.contains("10.0.1.1") && !set.contains("not an address"));
    }

    static Stream<Arguments> cidrBlocks() {
        return Stream.of(
            Arguments.of("slash_24", "10.0.0.0/24", "10.0.0.1", "10.0.0.254"),
            Arguments.of("host_bits_set", "10.0.0.77/30", "10.0.0.77", "10.0.0.78"),
            Arguments.of("slash_31_keeps_both", "10.0.0.6/31", "10.0.0.6", "10.0.0.7"),
            Arguments.of("slash_32_is_one", "10.0.0.9/32", "10.0.0.9", "10.0.0.9"),
            Arguments.of("slash_16", "172.16.5.5/16", "172.16.0.1", "172.16.255.254"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cidrBlocks")
    void cidr_block_like_fping_g(String name, String block, String first, String last) {
        CommandLine cl = Swlink.commandLine(new Term(System.out, System.err, false, null));
        assertEquals(List.of(first, last), List.of(DiscoveryCommands.cidrRange(cl, block)));
    }
}
