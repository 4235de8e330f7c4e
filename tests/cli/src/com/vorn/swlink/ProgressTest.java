package com.vorn.swlink;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** FW_XML progress records, their bar and their plain lines. */
class ProgressTest {
    static byte[] record(String mac, int percent) {
        String phase = percent >= 100 ? "Saving" : "Uploading";
        return String.format("<FW_XML><mac>%s</mac><status>%d</status><progress>%d</progress><descr>%s</descr></FW_XML>",
            mac, 0, percent, phase).getBytes(StandardCharsets.UTF_8);
    }

    @Test
    void reads_the_library_record() throws Exception {
        byte[] r = record("0A0B0C0D0E0F", 42);
        assertEquals(105, r.length);
        FirmwareProgress p = FirmwareProgress.parse(r);
        assertEquals("0A0B0C0D0E0F", p.mac);
        assertEquals(0, p.status);
        assertEquals(42, p.percent);
        assertEquals("Uploading", p.phase);
        assertEquals("{\"type\":\"progress\",\"schema\":1,\"mac\":\"0a:0b:0c:0d:0e:0f\",\"status\":0,\"progress\":42,\"descr\":\"Uploading\"}",
            p.toJson());
    }

    static Stream<Arguments> bars() {
        return Stream.of(
            Arguments.of(0, "[..............................]   0% Uploading 0a:0b:0c:0d:0e:0f"),
            Arguments.of(42, "[############..................]  42% Uploading 0a:0b:0c:0d:0e:0f"),
            Arguments.of(99, "[#############################.]  99% Uploading 0a:0b:0c:0d:0e:0f"),
            Arguments.of(100, "[##############################] 100% Saving 0a:0b:0c:0d:0e:0f"),
            Arguments.of(250, "[##############################] 250% Saving 0a:0b:0c:0d:0e:0f"),
            Arguments.of(-5, "[..............................]  -5% Uploading 0a:0b:0c:0d:0e:0f"));
    }

    @ParameterizedTest(name = "{0}%")
    @MethodSource("bars")
    void bar(int percent, String bar) throws Exception {
        assertEquals(bar, FirmwareProgress.parse(record("0A0B0C0D0E0F", percent)).bar());
    }

    static Stream<Arguments> unreadable() {
        return Stream.of(
            Arguments.of("not a number", "<FW_XML><mac>0</mac><status>0</status><progress>x</progress><descr>d</descr></FW_XML>"),
            Arguments.of("no progress", "<FW_XML><mac>0</mac><status>0</status><descr>d</descr></FW_XML>"),
            Arguments.of("a device record", RecordsTest.record("10.0.0.1", "m", "0", "0", "s", 0, "n", "l", 0)),
            Arguments.of("cut short", "<FW_XML><mac>0A0B"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("unreadable")
    void refuses(String name, String text) {
        assertThrows(XmlRecord.BadRecord.class, () -> FirmwareProgress.parse(text.getBytes(StandardCharsets.UTF_8)));
    }

    /** Without a terminal: a line per phase and per ten points, one for a long "Saving" phase. */
    @Test
    void plain_lines_for_a_whole_upgrade() throws Exception {
        List<String> lines = new ArrayList<>();
        FirmwareProgress last = null;
        for (int percent : new int[] {3, 8, 13, 14, 25, 40, 99, 100, 100, 100}) {
            FirmwareProgress p = FirmwareProgress.parse(record("0A0B0C0D0E0F", percent));
            if (p.worthALine(last)) {
                lines.add(p.line());
                last = p;
            }
        }
        assertEquals(List.of("progress 3% Uploading", "progress 13% Uploading", "progress 25% Uploading",
            "progress 40% Uploading", "progress 99% Uploading", "progress 100% Saving"), lines);
    }
}
