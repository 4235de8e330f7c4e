package com.vorn.swlink;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.lang.reflect.Field;
import java.nio.charset.StandardCharsets;

/**
 * Where the tool writes for the user. The launcher points the process's own
 * stdout and stderr (which the native library writes to) at the log file and
 * hands the user's streams over as inherited descriptors, numbered by
 * swlink.out and swlink.err; without them the tool writes to the process's
 * streams.
 */
final class Term {
    final PrintStream out;
    final PrintStream err;
    /** The user's stdout is a terminal: live lines and bars are drawn there. */
    final boolean tty;
    /** Where the library's diagnostic lines go, if the launcher said. */
    final String log;

    Term(PrintStream out, PrintStream err, boolean tty, String log) {
        this.out = out;
        this.err = err;
        this.tty = tty;
        this.log = log;
    }

    static Term fromLauncher() {
        PrintStream out = open(System.getProperty("swlink.out"), System.out);
        PrintStream err = open(System.getProperty("swlink.err"), System.err);
        return new Term(out, err, "1".equals(System.getProperty("swlink.tty")), System.getProperty("swlink.log"));
    }

    private static PrintStream open(String fd, PrintStream fallback) {
        OutputStream s = fallback;
        if (fd != null && fd.matches("[0-9]+")) {
            s = inherited(Integer.parseInt(fd));
            if (s == null) s = reopened(fd);
            if (s == null) s = fallback;
        }
        return new PrintStream(s, true, StandardCharsets.UTF_8);
    }

    /**
     * The inherited descriptor itself, so a file keeps one offset shared with
     * the shell. Java has no public way to wrap a descriptor number; the
     * launcher opens java.io to this tool for it.
     */
    private static OutputStream inherited(int fd) {
        try {
            FileDescriptor d = new FileDescriptor();
            Field f = FileDescriptor.class.getDeclaredField("fd");
            f.setAccessible(true);
            f.setInt(d, fd);
            return d.valid() ? new FileOutputStream(d) : null;
        } catch (ReflectiveOperationException | RuntimeException e) {
            return null;
        }
    }

    /** A new opening of the same file, appending: right for a terminal or a pipe. */
    private static OutputStream reopened(String fd) {
        try {
            return new FileOutputStream("/proc/self/fd/" + fd, true);
        } catch (IOException e) {
            return null;
        }
    }

    /** Draws {@code text} over the current terminal line. */
    void live(String text) {
        if (!tty) return;
        out.print("\r\033[K" + text);
        out.flush();
    }

    /** Clears the live line, so the next output starts on a clean line. */
    void endLive() {
        if (!tty) return;
        out.print("\r\033[K");
        out.flush();
    }
}
