package swltest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * dll_device_get_info against device 1 of the site through the real library:
 * the bytes handed to get_info_callback, the result, and the host ARP table,
 * where the device's address is pinned only while the query runs.
 */
class DeviceInfoSiteTest {
    static SiteHost.Device dev;

    @BeforeAll
    static void setUp() throws Exception {
        SiteHost.start();
        dev = SiteHost.devices.get(1);
    }

    /** "devsim log " lines, cut to n bytes: what data-size=N puts in the text. */
    static String logText(int n) {
        StringBuilder b = new StringBuilder();
        for (int k = 0; b.length() < n; k++) b.append(String.format("devsim log %08d\n", k));
        return b.substring(0, n);
    }

    static Stream<Arguments> queries() {
        String text = "Model SW-100\nName " + dev.name + "\nLocation " + dev.location() + "\nFull SerNo. "
            + dev.serial + "\nMAC Address " + dev.mac.toUpperCase().replace(':', '-') + "\nIP Address " + dev.ip + "\n";
        String mac = dev.mac12;
        return Stream.of(
            Arguments.of("text_as_sent", List.of(), mac, 5, text.length(), text),
            Arguments.of("longest_text", List.of("info:data-size=2048"), mac, 5, 2048, logText(2048)),
            Arguments.of("text_above_the_room", List.of("info:data-size=2049"), mac, 5, -41, null),
            Arguments.of("empty_text", List.of("info:data-size=0"), mac, 5, 0, null),
            Arguments.of("last_text_element_counts", List.of("info:extra=0x1000060:" + SiteHost.hex("second")),
                mac, 5, 6, "second"),
            Arguments.of("reply_of_another_kind", List.of("info:foreign-tag=0x1010850"), mac, 5, -30, null),
            Arguments.of("no_text_element", List.of("info:missing=0x1000060"), mac, 5, -1, null),
            Arguments.of("exchange_timeout_passes_through", List.of("info:delay=3000"), mac, 1, -50, null),
            // The pinned entry is in force during the query: a wrong MAC sends
            // the request nowhere. The next row shows that it was removed.
            Arguments.of("wrong_mac_is_pinned", List.of(), "02-00-00-00-00-99", 2, -50, null),
            Arguments.of("pin_removed_afterwards", List.of(), mac, 5, text.length(), text));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("queries")
    void textToTheCallback(String name, List<String> faults, String mac, int timeout, int result,
                           String delivered) throws Exception {
        SiteHost.ctl(1, "fault", "clear");
        for (String f : faults) SiteHost.ctl(1, "fault", "add", f);
        SiteHost.infos.clear();
        int rc = SiteHost.handler.dll_device_get_info(dev.ip, 443, mac, dev.hostIp, timeout);
        assertEquals(result, rc, name);
        if (delivered == null) {
            assertEquals(0, SiteHost.infos.size(), name + ": nothing delivered");
        } else {
            assertEquals(1, SiteHost.infos.size(), name);
            assertArrayEquals(delivered.getBytes(StandardCharsets.ISO_8859_1), SiteHost.infos.get(0), name);
        }
        String neigh = SiteHost.run("ip", "-4", "neigh", "show", "to", dev.ip, "nud", "permanent");
        assertFalse(neigh.contains(dev.ip), name + ": pinned entry left: " + neigh);
        SiteHost.ctl(1, "fault", "clear");
    }
}
