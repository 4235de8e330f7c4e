package com.vorn.swlink;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The run's library lines read back from their file while the library is still writing it. */
class LibraryLogTest {
    @TempDir
    Path dir;

    static byte[] utf8(String s) {
        return s.getBytes(StandardCharsets.UTF_8);
    }

    /** Many lines, with a two-byte character cut by the end of the first 1 MiB read. */
    static byte[] pastOneRead(List<String> lines) {
        ByteArrayOutputStream b = new ByteArrayOutputStream();
        for (int i = 0; b.size() < (1 << 20) - 64; i++) {
            String l = String.format("Ping %08x from socket %d", i, i % 64);
            lines.add(l);
            b.writeBytes(utf8(l + "\n"));
        }
        String fill = "x".repeat((1 << 20) - 1 - b.size());
        lines.add(fill + "\u00e9 end");
        b.writeBytes(utf8(fill + "\u00e9 end\n"));
        return b.toByteArray();
    }

    static Stream<Arguments> writes() {
        List<String> many = new ArrayList<>();
        byte[] big = pastOneRead(many);
        byte[] cafe = utf8("caf\u00e9\n");
        return Stream.of(
            Arguments.of("lines_cr_lf_and_empty", List.of(utf8("a\r\n\nb\n")), List.of("a", "", "b")),
            Arguments.of("a_line_in_two_writes", List.of(utf8("Ping 1 fr"), utf8("om socket 3\n")),
                List.of("Ping 1 from socket 3")),
            Arguments.of("a_character_cut_between_writes",
                List.of(Arrays.copyOf(cafe, 4), Arrays.copyOfRange(cafe, 4, cafe.length)), List.of("caf\u00e9")),
            Arguments.of("no_newline_yet", List.of(utf8("done\nhalf")), List.of("done")),
            Arguments.of("past_one_read", List.of(big), many));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("writes")
    void every_whole_line_once(String name, List<byte[]> writes, List<String> lines) throws Exception {
        Path file = dir.resolve("run.lines");
        Files.write(file, new byte[0]);
        LibraryLog log = new LibraryLog(new Term(System.out, System.err, false, false, null, file.toString(), null));
        int mark = log.mark();
        for (byte[] w : writes) {
            Files.write(file, w, StandardOpenOption.APPEND);
            log.poll();
        }
        List<String> got = log.since(mark);
        // Line by line, so that a fault in a thousand lines names the first one wrong.
        for (int i = 0; i < Math.min(lines.size(), got.size()); i++) assertEquals(lines.get(i), got.get(i), "line " + i);
        assertEquals(lines.size(), got.size(), "lines");
    }

    /**
     * A run that writes far more than the bound: the run's file is cut while
     * it runs, the shared log gets its first part, the last part and a line
     * that says how much was dropped, and no more than that.
     */
    @org.junit.jupiter.api.Test
    void a_long_run_stays_within_the_bound() throws Exception {
        Path file = dir.resolve("run.lines");
        Path shared = dir.resolve("swlink.log");
        Path trace = dir.resolve("run.trace");
        Files.write(file, new byte[0]);
        Files.write(trace, new byte[0]);
        LibraryLog log = new LibraryLog(new Term(System.out, System.err, false, false, shared.toString(),
            file.toString(), trace.toString()));
        String line = "Ping error. Close socket. Errno=101 7\n".repeat(1000);
        long written = 0;
        for (int round = 0; round < 400; round++) {
            Files.write(file, utf8(line), StandardOpenOption.APPEND);
            Files.write(trace, utf8("* Trying 10.0.0.1:443...\n".repeat(1000)), StandardOpenOption.APPEND);
            written += line.length();
            log.poll();
            assertTrue(Files.size(file) <= LibraryLog.CUT_BYTES + line.length(), "run file " + Files.size(file));
            assertTrue(Files.size(trace) <= LibraryLog.CUT_BYTES + 30000, "trace file " + Files.size(trace));
        }
        Files.write(file, utf8("the last line\n"), StandardOpenOption.APPEND);
        log.merge("--- swlink: exit 4");
        String text = Files.readString(shared);
        assertTrue(written > 3 * LibraryLog.CUT_BYTES, "written " + written);
        assertTrue(text.length() <= 3 * LibraryLog.CUT_BYTES + 65536, "shared log " + text.length());
        assertTrue(text.contains("\n--- libcurl trace ("), "no note of the trace dropped");
        assertTrue(text.startsWith("Ping error. Close socket. Errno=101 7\n"), text.substring(0, 80));
        assertTrue(text.matches("(?s).*\\n--- swlink: [0-9]+ lines \\([0-9]+ bytes\\) of the library were dropped here.*"),
            "no note of what was dropped");
        assertTrue(text.endsWith("\n--- swlink: exit 4\n"), text.substring(text.length() - 80));
        assertTrue(text.contains("the last line\n--- libcurl trace ("), "the last line");
    }
}
