package swltest;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.charset.StandardCharsets;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** File paths taken from Java strings by their length and converted to UTF-8. */
class PathHolderTest {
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
    void convertsWholeOrLeavesEmpty(String name, String path, int size, String expected) {
        assertEquals(expected, new String(HostHooks.convertPath(path, size), StandardCharsets.UTF_8));
    }
}
