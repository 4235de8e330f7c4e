package com.vorn.swlink;

import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Instant;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;

/**
 * Each run's record of the ARP pin that its running call holds, beside the
 * log: the process id and start time, the device, the MAC pinned, and the
 * administrator's entries noted before the call. It goes when the call
 * ends. A run killed outright (kill -9) leaves its record, and a later
 * launch clears that run's pin and brings back its noted entries. Only
 * what a record names is touched: another host of the library makes pins
 * with the same mark.
 */
final class PinRecords {
    private PinRecords() {}

    static final String PREFIX = ".swlink-pin-";

    /** This run's record file, or null when there is no folder of the log to keep it in. */
    static Path file(Term term) {
        if (term.log == null) return null;
        Path dir = Path.of(term.log).toAbsolutePath().getParent();
        return dir == null ? null : dir.resolve(PREFIX + ProcessHandle.current().pid());
    }

    /** Writes the record of a pin about to be made; false when it could not be written. */
    static boolean write(Term term, String device, String mac, List<String> noted) {
        Path f = file(term);
        if (f == null || noted == null) return false;
        ProcessHandle self = ProcessHandle.current();
        StringBuilder b = new StringBuilder();
        b.append("pid ").append(self.pid()).append(' ').append(startOf(self)).append('\n');
        b.append("device ").append(device).append('\n');
        b.append("mac ").append(mac).append('\n');
        for (String e : noted) b.append("noted ").append(e).append('\n');
        try {
            Path tmp = Files.createTempFile(f.getParent(), PREFIX + "new-", ".tmp", HostSystem.ownerOnly());
            Files.write(tmp, b.toString().getBytes(StandardCharsets.UTF_8));
            Files.move(tmp, f, java.nio.file.StandardCopyOption.REPLACE_EXISTING,
                java.nio.file.StandardCopyOption.ATOMIC_MOVE);
            return true;
        } catch (IOException | UnsupportedOperationException e) {
            return false;
        }
    }

    static void remove(Term term) {
        Path f = file(term);
        try {
            if (f != null) Files.deleteIfExists(f);
        } catch (IOException e) {
            // A record left behind names a run that is gone by the next launch, which clears it.
        }
    }

    private static String startOf(ProcessHandle p) {
        Optional<Instant> start = p.info().startInstant();
        return start.map(i -> String.valueOf(i.toEpochMilli())).orElse("-");
    }

    /** Whether the run that wrote a record with {@code pid} and {@code start} still runs. */
    static boolean alive(long pid, String start) {
        Optional<ProcessHandle> p = ProcessHandle.of(pid);
        if (p.isEmpty() || !p.get().isAlive()) return false;
        // The same id with another start time is another process: the run is gone.
        return start.equals("-") || startOf(p.get()).equals("-") || startOf(p.get()).equals(start);
    }

    /** At launch: clears the pins of runs that are gone, says so on {@code err}, and removes their records. */
    static void clearGone(Term term, PrintStream err) {
        Path own = file(term);
        if (own == null || !Files.isDirectory(own.getParent())) return;
        try (DirectoryStream<Path> records = Files.newDirectoryStream(own.getParent(), PREFIX + "[0-9]*")) {
            for (Path r : records) clearOne(r, err);
        } catch (IOException | RuntimeException e) {
            // Nothing to clear that can be read.
        }
    }

    private static void clearOne(Path record, PrintStream err) throws IOException {
        List<String> lines = Files.readAllLines(record, StandardCharsets.UTF_8);
        String[] head = lines.isEmpty() ? new String[0] : lines.get(0).split(" ");
        if (head.length != 3 || !head[0].equals("pid") || !head[1].matches("[0-9]{1,10}")) return;
        long pid = Long.parseLong(head[1]);
        if (pid == ProcessHandle.current().pid() || alive(pid, head[2])) return;
        String device = null, mac = null;
        List<String> noted = new ArrayList<>();
        for (String l : lines.subList(1, lines.size())) {
            if (l.startsWith("device ")) device = l.substring(7).trim();
            else if (l.startsWith("mac ")) mac = l.substring(4).trim();
            else if (l.startsWith("noted ")) noted.add(l.substring(6).trim());
        }
        if (device == null || DeviceRecord.ipv4Value(device) > 0xFFFFFFFFL || mac == null || !mac.matches("[0-9A-Fa-f]{12}"))
            return;
        if (UnpinAtExit.recorded(device, mac, noted).run(err)) {
            Files.deleteIfExists(record);
            err.println("swlink: cleared the ARP pin of " + device + " that run " + pid + " left when it was stopped");
        }
    }
}
