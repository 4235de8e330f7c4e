package com.vorn.swlink;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.net.URI;
import java.nio.file.FileSystem;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Where the tool looks for the pins and trust files on each system: where the library looks. */
class TrustFilesTest {
    private final String osName = HostSystem.osName;

    @AfterEach
    void systemAgain() {
        HostSystem.osName = osName;
    }

    static final String ROAMING = "C:\\Users\\\u00c5sa\\AppData\\Roaming";

    static Stream<Arguments> folders() {
        return Stream.of(
            Arguments.of("Linux: XDG_CONFIG_HOME first", "Linux", Map.of("XDG_CONFIG_HOME", "/x/cfg", "HOME", "/home/u"),
                "/x/cfg/swlink64/pins"),
            Arguments.of("Linux: HOME when XDG_CONFIG_HOME is relative", "Linux",
                Map.of("XDG_CONFIG_HOME", "cfg", "HOME", "/home/u"), "/home/u/.config/swlink64/pins"),
            Arguments.of("Linux: APPDATA plays no part", "Linux", Map.of("APPDATA", ROAMING), null),
            Arguments.of("Windows: the roaming application-data folder", "Windows 10",
                Map.of("APPDATA", ROAMING, "HOME", "/home/u", "XDG_CONFIG_HOME", "/x/cfg"),
                ROAMING + "\\swlink64\\pins"),
            Arguments.of("Windows: a folder ending in a separator", "Windows 11", Map.of("APPDATA", "D:\\"),
                "D:\\swlink64\\pins"),
            Arguments.of("Windows: a share", "Windows Server 2022", Map.of("APPDATA", "\\\\srv\\profiles\\u"),
                "\\\\srv\\profiles\\u\\swlink64\\pins"),
            Arguments.of("Windows: no APPDATA, HOME is not used", "Windows 10", Map.of("HOME", "C:\\Users\\u"), null),
            Arguments.of("Windows: a relative APPDATA", "Windows 10", Map.of("APPDATA", "Roaming"), null),
            Arguments.of("Windows: a drive without its root", "Windows 10", Map.of("APPDATA", "C:Roaming"), null));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("folders")
    void pins_file(String name, String os, Map<String, String> env, String expected) {
        HostSystem.osName = os;
        Path got = TrustFiles.configFile(env, "pins");
        assertEquals(expected, got == null ? null : got.toString());
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("folders")
    void default_trust_file(String name, String os, Map<String, String> env, String expected) {
        HostSystem.osName = os;
        Path got = TrustFiles.trustFile(env);
        assertEquals(expected == null ? null : expected.replaceFirst("pins$", "ca.pem"), got == null ? null : got.toString());
    }

    /** A file system without mode bits, as Windows' is: the file is read, its rights left to the library. */
    @Test
    void a_file_system_without_modes(@TempDir Path dir) throws Exception {
        URI zip = URI.create("jar:" + dir.resolve("settings.zip").toUri());
        try (FileSystem fs = FileSystems.newFileSystem(zip, Map.of("create", "true"))) {
            Path pins = fs.getPath("/pins");
            Files.writeString(pins, "10.0.0.5 " + PinsFileTest.K1 + "\n");
            TrustFiles.Source s = TrustFiles.read(pins, false, true);
            assertEquals(null, s.refused);
            assertEquals("10.0.0.5 " + PinsFileTest.K1 + "\n", s.text);
        }
    }
}
