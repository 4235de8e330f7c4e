package swltest;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.charset.StandardCharsets;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** What the glue's holders make of Java arguments. */
class JniHoldersTest {
    @BeforeAll
    static void load() {
        NativeLibrary.load();
    }

    static Stream<Arguments> paths() {
        String longest = "/" + "a".repeat(1022);
        return Stream.of(
            Arguments.of("ascii", "/tmp/fw.bin", 1024, "/tmp/fw.bin"),
            Arguments.of("non-ascii", "/tmp/caf\u00e9/\u65e5\uD83D\uDE00.bin", 1024, "/tmp/caf\u00e9/\u65e5\uD83D\uDE00.bin"),
            Arguments.of("longest that fits", longest, 1024, longest),
            Arguments.of("one byte too long", longest + "b", 1024, ""),
            Arguments.of("unpaired surrogate", "/tmp/\uD83Dx.bin", 1024, ""),
            Arguments.of("embedded zero", "/tmp/a\u0000/etc/passwd", 1024, ""),
            Arguments.of("null", null, 1024, ""));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("paths")
    void pathConvertsWholeOrLeavesEmpty(String name, String path, int size, String expected) {
        assertEquals(expected, new String(HostHooks.convertPath(path, size), StandardCharsets.UTF_8));
    }

    static Stream<Arguments> texts() {
        return Stream.of(
            Arguments.of("ascii", "admin", "61646d696e"),
            Arguments.of("latin", "\u00e4", "c3a4"),
            Arguments.of("outside the BMP: four bytes, not two surrogate halves", "\uD83D\uDE00", "f09f9880"),
            Arguments.of("empty", "", ""),
            Arguments.of("zero", "a\u0000b", null),
            Arguments.of("unpaired high", "a\uD83D", null),
            Arguments.of("unpaired low", "\uDE00a", null),
            Arguments.of("null", null, null));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("texts")
    void textArgumentsAreStandardUtf8(String name, String text, String expectedHex) {
        byte[] got = HostHooks.javaText(text);
        assertEquals(expectedHex, got == null ? null : java.util.HexFormat.of().formatHex(got));
    }

    static Stream<Arguments> arrays() {
        return Stream.of(
            Arguments.of("whole array", new String[] {"10.0.0.1", "10.0.0.2"}, 2, "10.0.0.1|10.0.0.2"),
            Arguments.of("count beyond the array", new String[] {"10.0.0.1"}, 3, "10.0.0.1|<null>|<null>"),
            Arguments.of("null element", new String[] {null, "10.0.0.2"}, 2, "<null>|10.0.0.2"),
            Arguments.of("null array", null, 2, "<null>|<null>"),
            Arguments.of("more elements than local references", new String[40], 40,
                String.join("|", java.util.Collections.nCopies(40, "<null>"))));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("arrays")
    void arrayTextsAreBoundedByTheArray(String name, String[] array, int count, String expected) {
        assertEquals(expected, HostHooks.arrayTexts(array, count));
    }
}
