package com.vorn.swlink;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The tool's reading and rewriting of the pins file, and the file checks it shares with the library. */
class PinsFileTest {
    static final String K1 = "sha256//" + "A".repeat(43) + "=", K2 = "sha256//" + "b".repeat(42) + "+=";

    static Stream<Arguments> rewrites() {
        return Stream.of(
            Arguments.of("into an empty file", "", "10.0.0.5", K1, "10.0.0.5 " + K1 + "\n"),
            Arguments.of("replaces every key of the device", "10.0.0.5 " + K1 + "\n10.0.0.5 " + K2 + "\n", "10.0.0.5", K2,
                "10.0.0.5 " + K2 + "\n"),
            Arguments.of("keeps comments and other devices", "# site A\n10.0.0.6 " + K1 + "\n", "10.0.0.5", K2,
                "# site A\n10.0.0.6 " + K1 + "\n10.0.0.5 " + K2 + "\n"),
            Arguments.of("an address that only starts the same", "10.0.0.55 " + K1 + "\n", "10.0.0.5", K2,
                "10.0.0.55 " + K1 + "\n10.0.0.5 " + K2 + "\n"),
            Arguments.of("removal", "10.0.0.5 " + K1 + "\n10.0.0.6 " + K2, "10.0.0.5", null, "10.0.0.6 " + K2 + "\n"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("rewrites")
    void rewrite(String name, String before, String device, String key, String after) {
        assertEquals(after, PinsFile.replaced(before, device, key));
    }

    @Test
    void reads_what_the_library_reads() {
        String text = "10.0.0.5 " + K1 + "\r\n#10.0.0.6 " + K1 + "\n10.0.0.7 sha256//short\n10.0.0.5\t" + K2 + "\n";
        assertEquals(Map.of("10.0.0.5", List.of(K1, K2)), PinsFile.pins(text));
    }

    static Stream<Arguments> modes() {
        return Stream.of(
            Arguments.of("rw-------", null),
            Arguments.of("rw-r--r--", null),
            Arguments.of("rw-rw----", "writable by others than its owner"),
            Arguments.of("rw----rw-", "writable by others than its owner"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("modes")
    void file_checks(String mode, String refused, @TempDir Path dir) throws Exception {
        Path f = dir.resolve("pins");
        Files.writeString(f, "x");
        Files.setPosixFilePermissions(f, PosixFilePermissions.fromString(mode));
        TrustFiles.Source s = TrustFiles.read(f, false, true);
        assertEquals(refused, s.refused);
    }

    @Test
    void written_owner_only_and_whole(@TempDir Path dir) throws Exception {
        Path f = dir.resolve("swlink64").resolve("pins");
        PinsFile.write(f, "10.0.0.5 " + K1 + "\n");
        assertEquals("rw-------", PosixFilePermissions.toString(Files.getPosixFilePermissions(f)));
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(f.getParent())));
        assertEquals("10.0.0.5 " + K1 + "\n", Files.readString(f));
        try (Stream<Path> left = Files.list(f.getParent())) {
            assertEquals(1, left.count()); // no temporary file left beside it
        }
    }
}
