package com.vorn.swlink;

import static org.junit.jupiter.api.Assertions.assertEquals;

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
}
