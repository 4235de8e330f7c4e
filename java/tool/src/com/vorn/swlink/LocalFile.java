package com.vorn.swlink;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.channels.FileChannel;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;

/**
 * The local file of a file command, checked before the device is contacted
 * and reported with its name and the system's reason (exit 6). "-" stands
 * for standard input or output: the JVM's own stdout is the library's log,
 * so the data passes through a private temporary file and the user's own
 * descriptors.
 */
final class LocalFile implements AutoCloseable {
    /** The name as the user gave it, for messages. */
    final String name;
    /** What the library is handed. */
    final Path path;
    private final boolean temporary;
    private final boolean toStdout;

    private LocalFile(String name, Path path, boolean temporary, boolean toStdout) {
        this.name = name;
        this.path = path;
        this.temporary = temporary;
        this.toStdout = toStdout;
    }

    boolean isStream() {
        return temporary;
    }

    /** The path as the library should get it: absolute, since it knows no working folder of ours. */
    String forLibrary() {
        return path.toAbsolutePath().normalize().toString();
    }

    static Exit.Failure failure(String name, String reason) {
        return new Exit.Failure(Exit.LOCAL_FILE, name + ": " + reason);
    }

    /** The system's reason in its usual words. */
    static String reason(IOException e) {
        if (e instanceof NoSuchFileException) return "No such file or directory";
        if (e instanceof AccessDeniedException) return "Permission denied";
        if (e instanceof NotDirectoryException) return "Not a directory";
        if (e instanceof FileSystemException && ((FileSystemException) e).getReason() != null)
            return ((FileSystemException) e).getReason();
        return e.getMessage() != null ? e.getMessage() : e.toString();
    }

    private static Path privateTemp() throws IOException {
        return Files.createTempFile("swlink-", ".tmp", HostSystem.ownerOnly());
    }

    /**
     * A file to send: it must be a regular file that can be opened for
     * reading, of at most {@code limit} bytes (0: no limit) and, unless
     * {@code emptyOk}, not empty. "-" reads standard input into a private file.
     */
    static LocalFile input(String name, long limit, boolean emptyOk, String emptyHint) {
        LocalFile f;
        if (name.equals("-")) {
            try {
                Path tmp = privateTemp();
                try (InputStream in = System.in; OutputStream out = Files.newOutputStream(tmp)) {
                    in.transferTo(out);
                }
                f = new LocalFile("standard input", tmp, true, false);
            } catch (IOException e) {
                throw failure("standard input", reason(e));
            }
        } else {
            Path p = Path.of(name);
            try {
                BasicFileAttributes a = Files.readAttributes(p, BasicFileAttributes.class);
                if (a.isDirectory()) throw failure(name, "Is a directory");
                if (!a.isRegularFile()) throw failure(name, "not a regular file");
                // Opened once, so that an unreadable file is told now and not by the library.
                FileChannel.open(p, StandardOpenOption.READ).close();
            } catch (IOException e) {
                throw failure(name, reason(e));
            }
            f = new LocalFile(name, p, false, false);
        }
        long size;
        try {
            size = Files.size(f.path);
        } catch (IOException e) {
            f.close();
            throw failure(f.name, reason(e));
        }
        if (limit > 0 && size > limit) {
            f.close();
            throw failure(f.name, size + " bytes, more than the " + limit + " that the device takes");
        }
        if (size == 0 && !emptyOk) {
            f.close();
            throw failure(f.name, "empty" + (emptyHint != null ? "; " + emptyHint : ""));
        }
        return f;
    }

    /**
     * A file to receive: an existing one must be a regular file that can be
     * written, a new one needs a folder that can be written. "-" is
     * standard output, through a private file written out by {@link #deliver}.
     */
    static LocalFile output(String name) {
        if (name.equals("-")) {
            try {
                return new LocalFile("standard output", privateTemp(), true, true);
            } catch (IOException e) {
                throw failure("standard output", reason(e));
            }
        }
        Path p = Path.of(name);
        if (Files.exists(p, LinkOption.NOFOLLOW_LINKS) || Files.exists(p)) {
            if (Files.isDirectory(p)) throw failure(name, "Is a directory");
            if (!Files.isRegularFile(p)) throw failure(name, "not a regular file");
            if (!Files.isWritable(p)) throw failure(name, "Permission denied");
        } else {
            Path dir = p.toAbsolutePath().getParent();
            if (dir == null || !Files.isDirectory(dir)) throw failure(name, "No such file or directory");
            if (!Files.isWritable(dir)) throw failure(name, "Permission denied");
        }
        return new LocalFile(name, p, false, false);
    }

    /** After a good receive into "-": the data goes to the user's stdout. */
    void deliver(Out out) throws IOException {
        if (!toStdout) return;
        if (!Files.exists(path)) return;
        try (InputStream in = Files.newInputStream(path)) {
            in.transferTo(out.term.out);
        }
        out.term.out.flush();
    }

    @Override
    public void close() {
        if (!temporary) return;
        try {
            Files.deleteIfExists(path);
        } catch (IOException e) {
            // A private file in the temporary folder; nothing else to do.
        }
    }
}
