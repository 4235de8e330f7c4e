package com.vorn.swlink;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.concurrent.TimeUnit;

/**
 * Passwords asked on the terminal, without echo, as ssh asks them. The
 * launcher sends the JVM's stdout to a file, so System.console() is null:
 * the controlling terminal is opened as /dev/tty, and stty turns its echo off
 * for the time of the question (and back on at exit, should the tool be
 * stopped while it asks).
 */
final class Secret {
    private Secret() {}

    private static final File TTY = new File("/dev/tty");
    private static volatile String restore;

    /** Whether there is a terminal to ask on. */
    static boolean canAsk() {
        if (LauncherChannel.present()) return LauncherChannel.canAsk(); // Windows: swlink.exe owns the console
        try {
            new FileInputStream(TTY).close();
            return true;
        } catch (IOException e) {
            return false;
        }
    }

    /** Asks with {@code prompt}; null when there is no terminal. */
    static String ask(String prompt) {
        if (LauncherChannel.present()) return LauncherChannel.ask(prompt);
        try (FileInputStream in = new FileInputStream(TTY); FileOutputStream out = new FileOutputStream(TTY)) {
            String saved = stty("-g").trim();
            restore = saved;
            // Echo goes off before the question shows: what is typed at once is never echoed.
            stty("-echo");
            out.write(prompt.getBytes(StandardCharsets.UTF_8));
            out.flush();
            String line;
            try {
                line = readLine(in);
            } catch (EndOfInput e) {
                throw new Exit.Failure(Exit.FAILED, "no answer at the prompt (end of input): nothing was sent");
            } finally {
                stty(saved);
                restore = null;
                out.write('\n');
                out.flush();
            }
            return line;
        } catch (IOException e) {
            return null;
        }
    }

    /** Asks a yes/no question on the terminal, with echo; null when there is no terminal or no answer. */
    static String confirm(String prompt) {
        if (LauncherChannel.present()) return LauncherChannel.confirm(prompt);
        try (FileInputStream in = new FileInputStream(TTY); FileOutputStream out = new FileOutputStream(TTY)) {
            out.write(prompt.getBytes(StandardCharsets.UTF_8));
            out.flush();
            return readLine(in);
        } catch (IOException e) {
            return null;
        }
    }

    /** Called at exit: a question cut short leaves the terminal as it was. */
    static void restoreTerminal() {
        String saved = restore;
        if (saved == null) return;
        try {
            stty(saved);
            // A question cut short by ^C leaves the cursor after it: the shell's prompt starts a line of its own.
            try (FileOutputStream out = new FileOutputStream(TTY)) {
                out.write('\n');
            }
        } catch (IOException e) {
            // Nothing more can be done for the terminal.
        }
    }

    private static String readLine(InputStream in) throws IOException {
        ByteArrayOutputStream b = new ByteArrayOutputStream();
        int c;
        while ((c = in.read()) >= 0 && c != '\n') {
            if (c != '\r') b.write(c);
        }
        if (c < 0 && b.size() == 0) throw new EndOfInput();
        return b.toString(StandardCharsets.UTF_8);
    }

    /** Ctrl-D at a question: the user chose to answer nothing. */
    static final class EndOfInput extends IOException {
        private static final long serialVersionUID = 1L;

        EndOfInput() {
            super("end of input");
        }
    }

    private static String stty(String arg) throws IOException {
        Process p = new ProcessBuilder("stty", arg).redirectInput(TTY).redirectError(ProcessBuilder.Redirect.DISCARD)
            .start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        try {
            if (!p.waitFor(10, TimeUnit.SECONDS) || p.exitValue() != 0) throw new IOException("stty " + arg + " failed");
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new IOException("interrupted");
        }
        return out;
    }

    /** The first line of standard input: `--password-file -`. */
    static String firstLineOfStdin() throws IOException {
        return readFirstLine(System.in);
    }

    static String readFirstLine(InputStream in) throws IOException {
        ByteArrayOutputStream b = new ByteArrayOutputStream();
        int c;
        while ((c = in.read()) >= 0 && c != '\n') b.write(c);
        String s = b.toString(StandardCharsets.UTF_8);
        return s.endsWith("\r") ? s.substring(0, s.length() - 1) : s;
    }
}
