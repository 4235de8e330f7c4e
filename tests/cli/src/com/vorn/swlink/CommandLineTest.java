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
            Arguments.of("passwd without the new one", new String[] {"passwd", "10.0.0.1", "-p", "x", "--mac",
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
                "-p", "x", "--account-password", "y", "--mac", "020000000001", "--iface", "10.0.0.2"}, "--attr1 takes 1 or 2"));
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
