package com.vorn.swlink;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The MAC of a device, read from the host's ARP table or given: a wrong one would be pinned for the command. */
class NeighbourTest {
    static final List<String> TABLE = List.of(
        "IP address       HW type     Flags       HW address            Mask     Device",
        "10.231.1.1       0x1         0x2         02:5e:00:00:01:01     *        eth0",
        "10.231.1.11      0x1         0x6         02:5e:00:00:01:0b     *        eth0",
        "10.231.1.2       0x1         0x0         00:00:00:00:00:00     *        eth0",
        "10.231.1.3       0x1         0x2         garbage               *        eth0");

    static Stream<Arguments> cases() {
        return Stream.of(
            Arguments.of("resolved entry", "10.231.1.1", "025E00000101"),
            Arguments.of("permanent entry, not a prefix match of .1", "10.231.1.11", "025E0000010B"),
            Arguments.of("incomplete entry", "10.231.1.2", null),
            Arguments.of("unreadable address", "10.231.1.3", null),
            Arguments.of("no entry", "10.231.1.4", null),
            Arguments.of("the header's words", "IP", null));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void mac_from_arp_table(String name, String device, String mac) {
        assertEquals(mac, Neighbour.fromArpText(TABLE, device));
    }

    static Stream<Arguments> given() {
        return Stream.of(
            Arguments.of("colons", "02:5e:00:00:01:0b", "025E0000010B"),
            Arguments.of("hyphens", "02-5E-00-00-01-0B", "025E0000010B"),
            Arguments.of("dots", "025e.0000.010b", "025E0000010B"),
            Arguments.of("bare digits", "025e0000010b", "025E0000010B"),
            // The library would pair these digits as 01:a2:b3:c4:d5:00.
            Arguments.of("groups of one digit", "0:1a:2b:3c:4d:5e", "001A2B3C4D5E"),
            Arguments.of("all groups of one digit", "2:5e:0:0:1:b", "025E0000010B"),
            Arguments.of("five groups", "02:5e:00:00:01", null),
            Arguments.of("a group of three digits", "02:5e:00:00:01:0b0", null),
            Arguments.of("colons and hyphens mixed", "02:5e-00:00:01:0b", null),
            Arguments.of("eleven bare digits", "025e0000010", null),
            Arguments.of("not hexadecimal", "02:5e:00:00:01:0g", null),
            Arguments.of("empty", "", null));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("given")
    void mac_given_on_the_command_line(String name, String text, String mac) {
        byte[] b = Mac.parse(text);
        assertEquals(mac, b == null ? null : Mac.digits(b));
        if (b != null) assertEquals(mac, Mac.digits(Mac.parse(Mac.show(b))), "shown form reads back");
    }

    static Stream<Arguments> shown() {
        return Stream.of(
            Arguments.of("the library's 12 digits", "025E0000010B", "02:5e:00:00:01:0b"),
            Arguments.of("none learned", "000000000000", "-"),
            Arguments.of("empty", "", "-"),
            Arguments.of("unreadable kept as it is", "zz", "zz"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("shown")
    void mac_shown(String name, String text, String shown) {
        assertEquals(shown, Mac.display(text));
    }
}
