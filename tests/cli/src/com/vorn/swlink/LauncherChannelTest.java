package com.vorn.swlink;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The tool's side of swlink.exe's channel, against answers written as the
 * launcher writes them (launcher/windows/channel.cpp): texts as the hex of
 * their UTF-8 bytes, "-" for an empty one.
 */
class LauncherChannelTest {
    static final class Exchange {
        final ByteArrayOutputStream sent = new ByteArrayOutputStream();
        final LauncherChannel channel;

        Exchange(String answers) {
            channel = new LauncherChannel(new ByteArrayInputStream(answers.getBytes(StandardCharsets.US_ASCII)), sent);
        }

        String sent() {
            return sent.toString(StandardCharsets.US_ASCII);
        }
    }

    @Test
    void argumentsArriveExactly() throws IOException {
        // "Grüße", "", "a b\"c", a line end inside, and a character outside every ANSI code page.
        Exchange e = new Exchange("ok 4772c3bcc39f65 - 6120625c2263 610a62 f09f9880\n");
        assertEquals(List.of("Grüße", "", "a b\\\"c", "a\nb", "\ud83d\ude00"), e.channel.request("args"));
        assertEquals("args\n", e.sent());
    }

    @Test
    void promptSentAndSecretRead() throws IOException {
        Exchange e = new Exchange("ok 73c3a9637265740a\nnone\nok -\n");
        assertEquals(List.of("sécret\n"), e.channel.request("ask", "password: "));
        assertNull(e.channel.request("ask", "again: "), "none: end of input or Ctrl-C");
        assertEquals(List.of(""), e.channel.request("ask", ""));
        assertEquals("ask 70617373776f72643a20\nask 616761696e3a20\nask -\n", e.sent());
    }

    @Test
    void refusalsAndCutsAreErrors() {
        assertThrows(IOException.class, () -> new Exchange("error\n").channel.request("what"));
        assertThrows(IOException.class, () -> new Exchange("ok 4").channel.request("args"), "cut before the line end");
        assertThrows(IOException.class, () -> new Exchange("ok 4g\n").channel.request("args"), "not hex");
        assertThrows(IOException.class, () -> new Exchange("ok abc\n").channel.request("args"), "odd length");
    }

    @Test
    void encodingIsTheLaunchers() throws IOException {
        for (String s : List.of("", "-", "swlink.library", "C:\\Users\\Zoë\\AppData\\Local\\swlink\\swlink.log"))
            assertEquals(s, LauncherChannel.decode(LauncherChannel.encode(s)));
        assertEquals("-", LauncherChannel.encode(""));
    }

    /**
     * Every question of the tool goes to the launcher when there is one, the
     * yes/no ones too: on Windows there is no /dev/tty. A file stands in for
     * the pipe: the request overwrites its head, the answer follows it.
     */
    @Test
    void confirmationsAskTheLauncher(@org.junit.jupiter.api.io.TempDir java.nio.file.Path dir) throws IOException {
        String prompt = "swlink: Start? [y/N] ";
        String request = "confirm " + LauncherChannel.encode(prompt) + "\n";
        java.nio.file.Path pipe = dir.resolve("pipe");
        java.nio.file.Files.writeString(pipe, "#".repeat(request.length()) + "ok 79\n");
        System.setProperty("swlink.launcher", pipe.toString());
        try {
            assertEquals("y", Secret.confirm(prompt));
        } finally {
            System.clearProperty("swlink.launcher");
        }
        assertEquals(request, java.nio.file.Files.readString(pipe).substring(0, request.length()));
    }
}
