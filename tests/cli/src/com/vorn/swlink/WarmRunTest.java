package com.vorn.swlink;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.DataInputStream;
import java.io.EOFException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** A warm run's request, as its client frames it. */
class WarmRunTest {
    static final String CWD = "/home/ops";

    /** The request a client sends: the line, NUL-ended strings, the standard input's length and bytes. */
    static byte[] request(String magic, String cwd, String count, byte[] stdin, String... args) {
        ByteArrayOutputStream b = new ByteArrayOutputStream();
        b.writeBytes((magic + "\n").getBytes(StandardCharsets.UTF_8));
        for (String s : new String[] {cwd, count}) b.writeBytes((s + "\0").getBytes(StandardCharsets.UTF_8));
        for (String s : args) b.writeBytes((s + "\0").getBytes(StandardCharsets.UTF_8));
        b.writeBytes(ByteBuffer.allocate(4).putInt(stdin.length).array());
        b.writeBytes(stdin);
        return b.toByteArray();
    }

    static WarmRun.Request read(byte[] bytes) throws Exception {
        return WarmRun.read(new DataInputStream(new ByteArrayInputStream(bytes)), CWD);
    }

    @Test
    void readsTheArgumentsAndTheStandardInput() throws Exception {
        byte[] pw = "s3cret\n".getBytes(StandardCharsets.UTF_8);
        WarmRun.Request r = read(request(WarmRun.MAGIC, CWD, "5", pw, "--json", "config", "export", "10.0.0.1",
            "dt\u00e9.cfg"));
        assertArrayEquals(new String[] {"--json", "config", "export", "10.0.0.1", "dt\u00e9.cfg"}, r.args);
        assertArrayEquals(pw, r.stdin);
        assertEquals(0, read(request(WarmRun.MAGIC, CWD, "0", new byte[0])).args.length);
    }

    static Stream<Arguments> refused() {
        byte[] none = new byte[0];
        return Stream.of(
            Arguments.of("another version", request("swlink-warm 2", CWD, "1", none, "info"), "not a request"),
            Arguments.of("another folder", request(WarmRun.MAGIC, "/tmp", "1", none, "info"), "asked from /tmp"),
            Arguments.of("a count that is no number", request(WarmRun.MAGIC, CWD, "x", none), "argument count"),
            Arguments.of("a negative count", request(WarmRun.MAGIC, CWD, "-1", none), "argument count"),
            Arguments.of("too many arguments", request(WarmRun.MAGIC, CWD, "257", none), "argument count"),
            Arguments.of("a search", request(WarmRun.MAGIC, CWD, "2", none, "--json", "discover"), "pacing"),
            Arguments.of("a sweep", request(WarmRun.MAGIC, CWD, "3", none, "-q", "sweep", "10.0.0.0/30"), "pacing"),
            Arguments.of("an argument of over 64 KiB", request(WarmRun.MAGIC, CWD, "1", none, "a".repeat(70000)),
                "over 65536 bytes"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refused")
    void refusesWhatItCannotServeAsMeant(String name, byte[] bytes, String reason) {
        WarmRun.Refused e = assertThrows(WarmRun.Refused.class, () -> read(bytes));
        assertTrue(e.getMessage().contains(reason), e.getMessage());
    }

    @Test
    void refusesMoreStandardInputThanAPasswordOrTwo() {
        byte[] ok = request(WarmRun.MAGIC, CWD, "1", new byte[0], "info");
        ByteBuffer.wrap(ok, ok.length - 4, 4).putInt(WarmRun.MAX_STDIN + 1);
        assertThrows(WarmRun.Refused.class, () -> read(ok));
    }

    @Test
    void aCutRequestIsTheEndOfTheConnection() {
        byte[] whole = request(WarmRun.MAGIC, CWD, "2", "pw\n".getBytes(StandardCharsets.UTF_8), "verify", "10.0.0.1");
        for (int cut : new int[] {0, 5, WarmRun.MAGIC.length() + 3, whole.length - 6, whole.length - 1}) {
            byte[] part = java.util.Arrays.copyOf(whole, cut);
            assertThrows(EOFException.class, () -> read(part), "cut at " + cut);
        }
    }
}
