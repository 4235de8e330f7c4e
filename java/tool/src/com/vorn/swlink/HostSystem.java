package com.vorn.swlink;

import java.io.IOException;
import java.nio.charset.Charset;
import java.nio.file.FileSystem;
import java.nio.file.FileSystems;
import java.nio.file.Path;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * The system the tool runs on, for what the JVM leaves to it: the host's
 * neighbour table and the programs that read and change it, and whether
 * files take POSIX modes. The only place that asks which system it is;
 * tests set {@link #osName} and {@link #systemFolder}.
 */
final class HostSystem {
    private HostSystem() {}

    static volatile String osName = System.getProperty("os.name", "");

    /**
     * Where Windows' own programs are (%SystemRoot%\System32). They run by
     * this full path: Windows would look for a bare name in the current
     * folder before PATH.
     */
    static volatile String systemFolder = systemFolderOf(System.getenv("SystemRoot"));

    static String systemFolderOf(String root) {
        return (root == null || root.isEmpty() ? "C:\\Windows" : root) + "\\System32";
    }

    static boolean windows() {
        return osName.startsWith("Windows");
    }

    /** The host's neighbour table, through this system's own means. */
    static NeighbourTable neighbours() {
        return windows() ? WindowsNeighbours.TABLE : LinuxNeighbours.TABLE;
    }

    /** The full path of one of Windows' own programs, such as "arp". */
    static String windowsProgram(String name) {
        return Path.of(systemFolder, name + ".exe").toString();
    }

    /** A new file's attributes that keep it to its owner: mode 600 where files have modes, none elsewhere. */
    static FileAttribute<?>[] ownerOnly() {
        return ownerOnly(FileSystems.getDefault(), "rw-------");
    }

    /** The same for a new file or folder ({@code mode} "rw-------" or "rwx------") on {@code where}'s file system. */
    static FileAttribute<?>[] ownerOnly(Path where, String mode) {
        return ownerOnly(where.getFileSystem(), mode);
    }

    private static FileAttribute<?>[] ownerOnly(FileSystem fs, String mode) {
        if (!fs.supportedFileAttributeViews().contains("posix")) return new FileAttribute<?>[0];
        return new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString(mode))};
    }

    /**
     * Runs {@code argv} (bounded to 10 s) and gives its output, stdout and
     * stderr together; an IOException with the program's own words when it
     * cannot run or fails.
     */
    static String run(Charset charset, List<String> argv) throws IOException {
        Process p = new ProcessBuilder(argv).redirectErrorStream(true).start();
        String text = new String(p.getInputStream().readAllBytes(), charset);
        try {
            if (!p.waitFor(10, TimeUnit.SECONDS)) {
                p.destroy();
                throw new IOException(Path.of(argv.get(0)).getFileName() + " did not end");
            }
        } catch (InterruptedException e) {
            p.destroy();
            Thread.currentThread().interrupt();
            throw new IOException("interrupted");
        }
        if (p.exitValue() != 0) throw new IOException(String.join(" ", argv) + ": " + text.trim().replace('\n', ' '));
        return text;
    }
}
