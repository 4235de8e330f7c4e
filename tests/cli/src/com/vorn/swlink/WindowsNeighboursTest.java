package com.vorn.swlink;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The tool's Windows side of the host's ARP table, on Linux: `arp -a` as
 * Windows prints it in several languages, and the clean-up of a pin through
 * a stand-in arp.exe in the system folder that records its arguments and
 * prints the table the test gives it.
 */
class WindowsNeighboursTest {
    static final String ENGLISH = String.join("\r\n",
        "",
        "Interface: 10.231.1.20 --- 0xb",
        "  Internet Address      Physical Address      Type",
        "  10.231.1.1            02-5e-00-00-01-01     dynamic   ",
        "  10.231.1.11           02-5e-00-00-01-0b     static    ",
        "  10.231.1.2            00-00-00-00-00-00     invalid   ",
        "  10.231.1.255          ff-ff-ff-ff-ff-ff     static    ",
        "  224.0.0.22            01-00-5e-00-00-16     static    ",
        "",
        "Interface: 192.168.7.5 --- 0x12",
        "  Internet Address      Physical Address      Type",
        "  10.231.1.1            02-5e-00-00-09-09     dynamic   ",
        "  192.168.7.1           00-1b-2c-3d-4e-5f     dynamic   ",
        "  224.0.0.22            01-00-5e-00-00-16     static    ",
        "");

    static final String GERMAN = String.join("\r\n",
        "Schnittstelle: 10.231.1.20 --- 0xb",
        "  Internetadresse       Physische Adresse     Typ",
        "  10.231.1.1            02-5e-00-00-01-01     dynamisch",
        "  10.231.1.11           02-5e-00-00-01-0b     statisch",
        "  10.231.1.255          ff-ff-ff-ff-ff-ff     statisch",
        "");

    static final String FRENCH = String.join("\r\n",
        "Interface : 10.231.1.20 --- 0xb",
        "  Adresse Internet      Adresse physique      Type",
        "  10.231.1.1            02-5e-00-00-01-01     dynamique",
        "  10.231.1.11           02-5e-00-00-01-0b     statique",
        "  224.0.0.251           01-00-5e-00-00-fb     statique",
        "");

    static final String JAPANESE = String.join("\n",
        "インターフェイス: 10.231.1.20 --- 0xb",
        "  インターネット アドレス  物理アドレス          種類",
        "  10.231.1.1            02-5e-00-00-01-01     動的",
        "  10.231.1.11           02-5e-00-00-01-0b     静的",
        "  255.255.255.255       ff-ff-ff-ff-ff-ff     静的",
        "");

    static Stream<Arguments> tables() {
        return Stream.of(
            Arguments.of("English, one device on two interfaces", ENGLISH, "10.231.1.1", List.of(
                "10.231.1.1 on 10.231.1.20 lladdr 02:5e:00:00:01:01 dynamic",
                "10.231.1.1 on 192.168.7.5 lladdr 02:5e:00:00:09:09 dynamic")),
            Arguments.of("English static, not a prefix match of .1", ENGLISH, "10.231.1.11",
                List.of("10.231.1.11 on 10.231.1.20 lladdr 02:5e:00:00:01:0b static")),
            Arguments.of("English invalid", ENGLISH, "10.231.1.2",
                List.of("10.231.1.2 on 10.231.1.20 lladdr 00:00:00:00:00:00 invalid")),
            Arguments.of("English, no entry", ENGLISH, "10.231.1.3", List.of()),
            Arguments.of("German words", GERMAN, "10.231.1.1",
                List.of("10.231.1.1 on 10.231.1.20 lladdr 02:5e:00:00:01:01 dynamisch")),
            Arguments.of("German static, told by the broadcast entry", GERMAN, "10.231.1.11",
                List.of("10.231.1.11 on 10.231.1.20 lladdr 02:5e:00:00:01:0b static")),
            Arguments.of("French static, told by the multicast entry", FRENCH, "10.231.1.11",
                List.of("10.231.1.11 on 10.231.1.20 lladdr 02:5e:00:00:01:0b static")),
            Arguments.of("Japanese static", JAPANESE, "10.231.1.11",
                List.of("10.231.1.11 on 10.231.1.20 lladdr 02:5e:00:00:01:0b static")),
            Arguments.of("Japanese dynamic", JAPANESE, "10.231.1.1",
                List.of("10.231.1.1 on 10.231.1.20 lladdr 02:5e:00:00:01:01 動的")),
            Arguments.of("entries before any interface line", "  10.231.1.1   02-5e-00-00-01-01   dynamic\n",
                "10.231.1.1", List.of()),
            Arguments.of("no entries at all", "No ARP Entries Found.\r\n", "10.231.1.1", List.of()));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("tables")
    void entries_read_by_their_shape(String name, String text, String device, List<String> entries) {
        assertEquals(entries, WindowsNeighbours.of(WindowsNeighbours.parse(text), device));
    }

    /** The stand-in arp.exe: every call's arguments on a line of `calls`; `-a` prints `table`, in `charset`. */
    static final class StandIn {
        final Path dir;

        StandIn(Path dir) throws IOException {
            this.dir = dir;
            Path arp = dir.resolve("arp.exe");
            Files.writeString(arp, "#!/bin/sh\n"
                + "d=$(dirname \"$0\")\n"
                + "printf '%s\\n' \"$*\" >> \"$d/calls\"\n"
                + "if [ \"$1\" = -a ]; then cat \"$d/table\"; exit $(cat \"$d/rc\" 2>/dev/null || echo 0); fi\n"
                + "exit $(cat \"$d/change_rc\" 2>/dev/null || echo 0)\n");
            assertTrue(arp.toFile().setExecutable(true));
            HostSystem.systemFolder = dir.toString();
            HostSystem.osName = "Windows 10";
        }

        void table(String text, Charset charset) throws IOException {
            Files.write(dir.resolve("table"), text.getBytes(charset));
        }

        void table(String text) throws IOException {
            table(text, StandardCharsets.UTF_8);
        }

        List<String> calls() throws IOException {
            Path c = dir.resolve("calls");
            List<String> l = Files.exists(c) ? Files.readAllLines(c) : List.of();
            Files.deleteIfExists(c);
            return l;
        }
    }

    private final String osName = HostSystem.osName;
    private final String systemFolder = HostSystem.systemFolder;
    private StandIn arp;

    @BeforeEach
    void standIn(@TempDir Path dir) throws IOException {
        arp = new StandIn(dir);
    }

    @AfterEach
    void linuxAgain() {
        HostSystem.osName = osName;
        HostSystem.systemFolder = systemFolder;
    }

    @Test
    void the_seam_chooses_the_table() {
        assertTrue(HostSystem.neighbours() instanceof WindowsNeighbours);
        HostSystem.osName = "Linux";
        assertTrue(HostSystem.neighbours() instanceof LinuxNeighbours);
        assertEquals("C:\\Windows\\System32", HostSystem.systemFolderOf(null));
        assertEquals("D:\\WINNT\\System32", HostSystem.systemFolderOf("D:\\WINNT"));
    }

    @Test
    void mac_from_arp_a_so_that_no_mac_option_is_needed() throws IOException {
        // Shift-JIS words: arp writes in the console's code page, which the tool does not know.
        arp.table(JAPANESE, Charset.forName("Shift_JIS"));
        assertEquals("025E00000101", Neighbour.fromArpTable("10.231.1.1"));
        assertEquals(List.of("-a"), arp.calls());
        arp.table(ENGLISH);
        assertNull(Neighbour.fromArpTable("10.231.1.2"), "an invalid entry's zeros are no MAC");
        assertNull(Neighbour.fromArpTable("10.231.1.255"), "nor is the broadcast MAC");
        assertEquals("025E0000010B", Neighbour.fromArpTable("10.231.1.11"));
        Files.writeString(arp.dir.resolve("rc"), "1");
        assertNull(Neighbour.fromArpTable("10.231.1.1"), "arp failed: unknown, and --mac is asked for");
    }

    @Test
    void arp_command_reads_the_windows_table() throws IOException {
        arp.table(GERMAN);
        assertEquals(List.of("10.231.1.11 on 10.231.1.20 lladdr 02:5e:00:00:01:0b static"), ArpCommand.entries("10.231.1.11"));
        Files.writeString(arp.dir.resolve("rc"), "1");
        Exit.Failure f = assertThrows(Exit.Failure.class, () -> ArpCommand.entries("10.231.1.11"));
        assertTrue(f.getMessage().startsWith("cannot read the ARP table with arp -a: "), f.getMessage());
    }

    static final String DEV = "10.231.1.5";
    static final String PINNED = "025E00000105";

    static String table(String... rows) {
        StringBuilder b = new StringBuilder("\r\nInterface: 10.231.1.20 --- 0xb\r\n  Internet Address      Physical Address      Type\r\n");
        for (String r : rows) b.append("  ").append(r).append("\r\n");
        b.append("  224.0.0.22            01-00-5e-00-00-16     statisch\r\n");
        b.append("\r\nInterface: 192.168.7.5 --- 0x12\r\n  Internet Address      Physical Address      Type\r\n");
        b.append("  ").append(DEV).append("              02-5e-00-00-09-09     dynamisch\r\n");
        return b.toString();
    }

    static final String PIN = DEV + "              02-5e-00-00-01-05     statisch";

    static Stream<Arguments> pins() {
        return Stream.of(
            Arguments.of("a pin where there was no entry", table(), table(PIN),
                List.of("-d " + DEV + " 10.231.1.20")),
            Arguments.of("a pin over the dynamic entry of the same MAC", table(DEV + "  02-5e-00-00-01-05  dynamisch"),
                table(PIN), List.of("-d " + DEV + " 10.231.1.20")),
            Arguments.of("a pin over the administrator's static entry: it comes back",
                table(DEV + "  02-5e-00-00-07-07  statisch"), table(PIN),
                List.of("-d " + DEV + " 10.231.1.20", "-s " + DEV + " 02-5e-00-00-07-07 10.231.1.20")),
            Arguments.of("the administrator's own static entry of the pinned MAC is left", table(PIN), table(PIN),
                List.of()),
            Arguments.of("a pin already gone, the administrator's entry deleted meanwhile: brought back",
                table(DEV + "  02-5e-00-00-07-07  statisch"), table(), List.of("-s " + DEV + " 02-5e-00-00-07-07 10.231.1.20")),
            Arguments.of("a dynamic entry that went is not made static", table(DEV + "  02-5e-00-00-07-07  dynamisch"),
                table(), List.of()));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("pins")
    void stopped_call_removes_only_its_own_pin(String name, String before, String during, List<String> changes)
        throws IOException {
        arp.table(before);
        UnpinAtExit pin = UnpinAtExit.note(DEV, PINNED);
        arp.table(during);
        arp.calls();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        assertTrue(pin.run(new PrintStream(err, true, StandardCharsets.UTF_8)), err.toString(StandardCharsets.UTF_8));
        List<String> calls = arp.calls();
        assertEquals("-a", calls.get(0));
        assertEquals(changes, calls.subList(1, calls.size()));
    }

    @Test
    void unread_or_refused_tables_are_said() throws IOException {
        Files.writeString(arp.dir.resolve("rc"), "1");
        UnpinAtExit pin = UnpinAtExit.note(DEV, PINNED);
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        assertFalse(pin.run(new PrintStream(err, true, StandardCharsets.UTF_8)));
        assertTrue(err.toString(StandardCharsets.UTF_8).contains("may remain") && err.toString(StandardCharsets.UTF_8)
            .contains("see 'arp -a " + DEV + "'"), err.toString(StandardCharsets.UTF_8));
        assertEquals(List.of("-a"), arp.calls(), "nothing changed in a table that could not be read");

        Files.delete(arp.dir.resolve("rc"));
        arp.table(table());
        pin = UnpinAtExit.note(DEV, PINNED);
        arp.table(table(PIN));
        Files.writeString(arp.dir.resolve("change_rc"), "1");
        err.reset();
        assertFalse(pin.run(new PrintStream(err, true, StandardCharsets.UTF_8)), "arp -d refused (not elevated)");
        assertTrue(err.toString(StandardCharsets.UTF_8).startsWith("swlink: could not restore the ARP table for " + DEV),
            err.toString(StandardCharsets.UTF_8));
    }

    @Test
    void gone_runs_pin_cleared_from_its_record(@TempDir Path logDir) throws IOException {
        // A run killed outright: no process has the id 4194305 (above Linux's largest).
        Path record = logDir.resolve(PinRecords.PREFIX + "4194305");
        Files.writeString(record, "pid 4194305 -\ndevice " + DEV + "\nmac " + PINNED + "\nnoted " + DEV
            + " on 10.231.1.20 lladdr 02:5e:00:00:07:07 static\n"
            // A record is a file: what it notes is added back only when it reads as an entry.
            + "noted " + DEV + " on 10.231.1.20/x lladdr 02:5e:00:00:08:08 static\n"
            + "noted " + DEV + " on 10.231.1.20 lladdr ff:ff:ff:ff:ff:ff static\n");
        arp.table(table(PIN));
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        PrintStream e = new PrintStream(err, true, StandardCharsets.UTF_8);
        PinRecords.clearGone(new Term(e, e, false, logDir.resolve("swlink.log").toString()), e);
        assertEquals(List.of("-a", "-d " + DEV + " 10.231.1.20", "-s " + DEV + " 02-5e-00-00-07-07 10.231.1.20"),
            arp.calls());
        assertFalse(Files.exists(record));
        assertTrue(err.toString(StandardCharsets.UTF_8).contains("that run 4194305 left"), err.toString(StandardCharsets.UTF_8));
    }
}
