package com.vorn.swlink;

import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Pattern;

/**
 * The per-user pins file that the library reads before every exchange: lines
 * "ADDRESS sha256//BASE64 [legacy]", blank lines and '#' comments. An
 * address is legacy when any of its lines says so, as the library reads it. Written whole to a
 * file beside it and renamed over it, owner-only, so that the library never
 * reads half a file nor one that it would refuse. Every change reads and
 * writes the file while holding {@link #lock}, so that changes made at once
 * by parallel runs all stay.
 */
final class PinsFile {
    private PinsFile() {}

    static final Pattern KEY = Pattern.compile("sha256//[A-Za-z0-9+/]{43}=");

    static final String LEGACY = "legacy";

    /** A line's address and key (and "legacy"), or null for a blank, comment or malformed line. */
    private static String[] entry(String line) {
        String[] words = line.trim().split("[ \t\r]+");
        boolean legacy = words.length == 3 && words[2].equals(LEGACY);
        if ((words.length != 2 && !legacy) || words[0].startsWith("#") || !KEY.matcher(words[1]).matches())
            return null;
        return words;
    }

    /** A line's address, or null for a blank, comment or malformed line. */
    static String address(String line) {
        String[] e = entry(line);
        return e == null ? null : e[0];
    }

    /** Address -> its keys, in file order. */
    static Map<String, List<String>> pins(String text) {
        Map<String, List<String>> out = new LinkedHashMap<>();
        for (String line : text.split("\n", -1)) {
            String[] e = entry(line);
            if (e != null) out.computeIfAbsent(e[0], k -> new ArrayList<>()).add(e[1]);
        }
        return out;
    }

    /** The addresses that any line marks legacy. */
    static Set<String> legacy(String text) {
        Set<String> out = new HashSet<>();
        for (String line : text.split("\n", -1)) {
            String[] e = entry(line);
            if (e != null && e.length == 3) out.add(e[0]);
        }
        return out;
    }

    /** The text without the lines of {@code device}, plus, when {@code key} is set, its one new line. */
    static String replaced(String text, String device, String key) {
        return replaced(text, device, key, false);
    }

    /** As {@link #replaced(String, String, String)}, the new line ending in "legacy" when asked. */
    static String replaced(String text, String device, String key, boolean legacy) {
        StringBuilder b = new StringBuilder();
        for (String line : text.split("\n", -1)) {
            if (device.equals(address(line)) || line.isEmpty()) continue;
            b.append(line).append('\n');
        }
        if (key != null) b.append(device).append(' ').append(key).append(legacy ? " " + LEGACY : "").append('\n');
        return b.toString();
    }

    /** A held lock; closing releases it. */
    interface Lock extends AutoCloseable {
        @Override
        void close() throws IOException;
    }

    /** The lock file beside the pins file. */
    static Path lockFile(Path file) {
        return file.toAbsolutePath().getParent().resolve("pins.lock");
    }

    /**
     * An exclusive advisory lock on {@link #lockFile}, waited for, and held
     * until closed. It is a POSIX record lock (fcntl), so other programs that
     * change the pins file take the same kind (Python's fcntl.lockf, not
     * flock, which on Linux does not exclude it). The pins file itself is
     * not locked: it is replaced by a rename, and the library reads it
     * without a lock.
     */
    static Lock lock(Path file) throws IOException {
        folder(file);
        FileChannel channel = FileChannel.open(lockFile(file), Set.of(StandardOpenOption.CREATE, StandardOpenOption.WRITE,
            LinkOption.NOFOLLOW_LINKS), HostSystem.ownerOnly(file, "rw-------"));
        try {
            FileLock held = channel.lock();
            return () -> {
                try {
                    held.release();
                } finally {
                    channel.close();
                }
            };
        } catch (IOException | RuntimeException e) {
            channel.close();
            throw e;
        }
    }

    private static Path folder(Path file) throws IOException {
        Path dir = file.toAbsolutePath().getParent();
        if (!Files.isDirectory(dir))
            Files.createDirectories(dir, HostSystem.ownerOnly(dir, "rwx------"));
        return dir;
    }

    static void write(Path file, String text) throws IOException {
        Path dir = folder(file);
        Path next = Files.createTempFile(dir, ".pins-", ".tmp", HostSystem.ownerOnly(dir, "rw-------"));
        try {
            Files.write(next, text.getBytes(StandardCharsets.UTF_8));
            Files.move(next, file, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
        } finally {
            Files.deleteIfExists(next);
        }
    }
}
