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
 * stdout and stderr (which the native library writes to) at files of this
 * run and hands the user's streams over as inherited descriptors, numbered by
 * swlink.out and swlink.err; without them the tool writes to the process's
 * streams. On Windows, where cmd can hand a program no descriptors but its
 * three standard ones, they name files instead, which the launcher shows
 * when the tool ends.
 */
final class Term {
    final PrintStream out;
    final PrintStream err;
    /** The user's stdout is a terminal. */
    final boolean tty;
    /** The user's stderr is a terminal: live counts and progress are drawn there. */
    final boolean errTty;
    /** The log that keeps every run's library lines, if the launcher said. */
    final String log;
    /** This run's library lines (the process's stdout) and libcurl's trace (its stderr), if the launcher said. */
    final String lines;
    final String trace;

    Term(PrintStream out, PrintStream err, boolean tty, String log) {
        this(out, err, tty, tty, log, null, null);
    }

    Term(PrintStream out, PrintStream err, boolean tty, boolean errTty, String log, String lines, String trace) {
        this.out = out;
        this.err = err;
        this.tty = tty;
        this.errTty = errTty;
        this.log = log;
        this.lines = lines;
        this.trace = trace;
    }

    static Term fromLauncher() {
        PrintStream out = open(System.getProperty("swlink.out"), System.out);
        PrintStream err = open(System.getProperty("swlink.err"), System.err);
        return new Term(out, err, "1".equals(System.getProperty("swlink.tty")),
            "1".equals(System.getProperty("swlink.tty_err")), System.getProperty("swlink.log"),
            System.getProperty("swlink.lines"), System.getProperty("swlink.trace"));
    }

    private static PrintStream open(String fd, PrintStream fallback) {
        OutputStream s = fallback;
        if (fd != null && fd.matches("[0-9]+")) {
            s = inherited(Integer.parseInt(fd));
            if (s == null) s = reopened(fd);
            if (s == null) s = fallback;
        } else if (fd != null && !fd.isEmpty()) {
            s = appended(fd);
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

    /** A file of the run, named by the launcher. */
    private static OutputStream appended(String path) {
        try {
            return new FileOutputStream(path, true);
        } catch (IOException e) {
            return null;
        }
    }

    /** Draws {@code text} over the current line of the user's stderr, when that is a terminal. */
    synchronized void live(String text) {
        if (!errTty) return;
        err.print("\r\033[K" + text);
        err.flush();
    }

    /** Clears the live line, so the next output starts on a clean line. */
    synchronized void endLive() {
        if (!errTty) return;
        err.print("\r\033[K");
        err.flush();
    }
}
