package com.vorn.swlink;

import java.io.IOException;
import java.io.PrintStream;
import java.io.RandomAccessFile;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Consumer;

/**
 * The library's lines of this run. The launcher sends the process's stdout
 * (the library's lines, line-buffered) and stderr (libcurl's trace) to two
 * private files of this run; they are read here while the tool runs, so a
 * failed call can be explained from its own lines, -v and -vv can show them,
 * and at the end they are appended to the shared log. Other runs write only
 * their own files, so nothing of theirs is ever taken for ours.
 */
final class LibraryLog {
    private final Path lines;
    private final Path trace;
    private final Path log;
    /** The last lines read, at most {@link #KEPT}; {@code base} counts those that went before them. */
    private final ArrayDeque<String> seen = new ArrayDeque<>();
    private int base;
    private volatile Consumer<String> lineSink;
    /** The first part of the run's lines file is in the shared log; what was dropped after it. */
    private boolean headWritten;
    private long droppedBytes;
    private long droppedLines;
    private long linesRead;
    private long linesAt;
    private long traceAt;
    private long traceDropped;
    private final StringBuilder linesPart = new StringBuilder();
    private final StringBuilder tracePart = new StringBuilder();
    private volatile int verbose;
    private volatile PrintStream echo;
    private Thread follower;
    private boolean merged;

    LibraryLog(Term term) {
        lines = term.lines == null ? null : Path.of(term.lines);
        trace = term.trace == null ? null : Path.of(term.trace);
        log = term.log == null ? null : Path.of(term.log);
        echo = term.err;
    }

    /** -v shows the library's lines on stderr as they come, -vv libcurl's trace as well. */
    synchronized void verbose(int level) {
        verbose = level;
        if (level > 0 && follower == null && lines != null) {
            follower = new Thread(this::followFile, "swlink-log");
            follower.setDaemon(true);
            follower.start();
        }
    }

    private void followFile() {
        while (!Thread.currentThread().isInterrupted()) {
            poll();
            try {
                Thread.sleep(50);
            } catch (InterruptedException e) {
                return;
            }
        }
    }

    /** Whether this run's library lines can be read (the launcher gave their file). */
    boolean hasLines() {
        return lines != null;
    }

    /** Lines kept in memory for the causes of the call that wrote them; a sweep's are taken as they come. */
    static final int KEPT = 100000;

    /**
     * The run's lines file is cut once it holds this much: its first part
     * goes to the shared log at the first cut, later parts are dropped and
     * counted, so that one run adds at most about twice this to the log.
     */
    static final long CUT_BYTES = 4L << 20;

    /** A place in the library's lines: what follows it belongs to the call that starts now. */
    synchronized int mark() {
        poll();
        return base + seen.size();
    }

    /** The library's lines since {@code mark}, as far as they are still kept. */
    synchronized List<String> since(int mark) {
        poll();
        List<String> out = new ArrayList<>();
        int i = base;
        for (String l : seen) {
            if (i++ >= mark) out.add(l);
        }
        return out;
    }

    /** Hands every line read from now on to {@code sink} as well (null: none). */
    void follow(Consumer<String> sink) {
        lineSink = sink;
    }

    synchronized void poll() {
        if (lines == null) return;
        linesAt = read(lines, linesAt, linesPart, true);
        if (linesAt >= CUT_BYTES) cut();
        // The trace is only ever shown at -vv; at exit it is appended from its file.
        if (trace != null && verbose >= 2) traceAt = read(trace, traceAt, tracePart, false);
        if (trace != null) cutTrace();
    }

    /** libcurl's trace past the bound is dropped, counted: the library's lines say more of a long run. */
    private void cutTrace() {
        try {
            long size = Files.size(trace);
            if (size < CUT_BYTES) return;
            try (FileChannel f = FileChannel.open(trace, StandardOpenOption.WRITE)) {
                f.truncate(0);
            }
            traceDropped += size;
            traceAt = 0;
        } catch (IOException e) {
            // Not cut: it keeps growing until the run ends.
        }
    }

    /**
     * Empties the run's lines file once all of it was read: the first time
     * into the shared log, later by dropping it, counted. The library writes
     * the file in append mode, so its next lines start the file again.
     */
    private void cut() {
        if (log == null) return;
        try {
            if (!headWritten) {
                try (FileChannel out = FileChannel.open(log, StandardOpenOption.WRITE, StandardOpenOption.APPEND,
                        StandardOpenOption.CREATE)) {
                    FileLock lock = out.lock();
                    append(out, lines, linesAt);
                    lock.release();
                }
                headWritten = true;
            } else {
                droppedBytes += linesAt;
                droppedLines += linesRead;
            }
            try (FileChannel f = FileChannel.open(lines, StandardOpenOption.WRITE)) {
                f.truncate(0);
            }
            linesAt = 0;
            linesRead = 0;
        } catch (IOException e) {
            // The file cannot be cut here (another process holds it): it keeps growing.
        }
    }

    private long read(Path file, long at, StringBuilder part, boolean library) {
        try (RandomAccessFile f = new RandomAccessFile(file.toFile(), "r")) {
            long size = f.length();
            while (at < size) {
                byte[] bytes = new byte[(int) Math.min(size - at, 1 << 20)];
                f.seek(at);
                f.readFully(bytes);
                at += bytes.length;
                // A line cut inside a character is joined before decoding, as whole lines only are taken.
                // What was taken is cut off once per read: a sweep writes tens of thousands of lines.
                part.append(new String(bytes, StandardCharsets.ISO_8859_1));
                int from = 0;
                for (int nl; (nl = part.indexOf("\n", from)) >= 0; from = nl + 1) {
                    int end = nl > from && part.charAt(nl - 1) == '\r' ? nl - 1 : nl;
                    String line = new String(part.substring(from, end).getBytes(StandardCharsets.ISO_8859_1),
                        StandardCharsets.UTF_8);
                    if (library) keep(line);
                    if (verbose >= (library ? 1 : 2)) echo.println(DeviceTable.printable(line));
                }
                part.delete(0, from);
            }
            return at;
        } catch (IOException e) {
            return at;
        }
    }

    private void keep(String line) {
        linesRead++;
        seen.addLast(line);
        if (seen.size() > KEPT) {
            seen.removeFirst();
            base++;
        }
        Consumer<String> sink = lineSink;
        if (sink != null) sink.accept(line);
    }

    /**
     * Appends this run's files to the shared log, under a lock so that runs
     * ending together do not interleave, then {@code trailer} (how the run
     * ended), and removes them. Runs once, at exit.
     */
    synchronized void merge(String trailer) {
        if (merged || lines == null || log == null) return;
        merged = true;
        poll();
        try (FileChannel out = FileChannel.open(log, StandardOpenOption.WRITE, StandardOpenOption.APPEND,
                StandardOpenOption.CREATE)) {
            FileLock lock = out.lock(); // released when the channel closes
            if (droppedBytes > 0)
                out.write(java.nio.ByteBuffer.wrap(("--- swlink: " + droppedLines + " lines (" + droppedBytes
                    + " bytes) of the library were dropped here, to keep the log within its bound\n")
                    .getBytes(StandardCharsets.UTF_8)));
            append(out, lines, Long.MAX_VALUE);
            if (trace != null && (Files.size(trace) > 0 || traceDropped > 0)) {
                out.write(java.nio.ByteBuffer.wrap(("--- libcurl trace" + (traceDropped > 0 ? " (" + traceDropped
                    + " bytes before this were dropped, to keep the log within its bound)" : "") + "\n")
                    .getBytes(StandardCharsets.UTF_8)));
                append(out, trace, Long.MAX_VALUE);
            }
            if (trailer != null) out.write(java.nio.ByteBuffer.wrap((trailer + "\n").getBytes(StandardCharsets.UTF_8)));
            lock.release();
        } catch (IOException e) {
            return; // the run files stay; the next run's launcher appends them
        }
        try {
            Files.deleteIfExists(lines);
            if (trace != null) Files.deleteIfExists(trace);
        } catch (IOException e) {
            // On Windows the launcher holds the files open until the JVM ends, so
            // they cannot go yet: the mark tells it (or the next launch) that
            // they are in the log already.
            try {
                Files.write(Path.of(lines + ".merged"), new byte[0]);
            } catch (IOException | RuntimeException again) {
                // The next launch appends them once more rather than lose them.
            }
        }
    }

    private static void append(FileChannel out, Path file, long upTo) throws IOException {
        try (FileChannel in = FileChannel.open(file, StandardOpenOption.READ)) {
            long n = Math.min(in.size(), upTo);
            for (long done = 0; done < n; ) done += in.transferTo(done, n - done, out);
        }
    }
}
