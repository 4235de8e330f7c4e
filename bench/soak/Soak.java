import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.Writer;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.channels.Channels;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.Random;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicLong;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/**
 * The soak: one JVM runs mixed commands against the devices of a site while
 * run_soak.sh switches link faults on and off at random. Every call must end
 * within its bound + 2 s, and every success must match the device's record
 * (its state, read over the control socket, which no link fault reaches).
 * Descriptors, threads, RSS and RSS less the Java heap are sampled every 250
 * commands; their slopes after the first fifth are printed per 1000 commands. At the end no ARP pin
 * of a device and no file but the exports' targets may be left.
 *
 *   java -cp swlink64.jar Soak.java LIBRARY DEVICES_TSV WORKDIR COMMANDS TIMEOUT
 */
public final class Soak {
    record Device(int index, String ip, String mac, String hostIp, String control) {
        List<String> ctl(String line) throws IOException {
            try (SocketChannel ch = SocketChannel.open(StandardProtocolFamily.UNIX)) {
                ch.connect(UnixDomainSocketAddress.of(control));
                Writer w = Channels.newWriter(ch, StandardCharsets.UTF_8);
                w.write(line + "\n");
                w.flush();
                BufferedReader r = new BufferedReader(new InputStreamReader(Channels.newInputStream(ch),
                    StandardCharsets.UTF_8));
                List<String> data = new ArrayList<>();
                for (String l; (l = r.readLine()) != null; ) {
                    if (l.equals("ok") || l.startsWith("ok ")) return data;
                    if (l.startsWith("err")) throw new IOException(line + ": " + l);
                    data.add(l);
                }
                throw new IOException(line + ": the device hung up");
            }
        }

        String state() throws IOException { return ctl("state").get(0); }
    }

    static final Pattern REGISTERED = Pattern.compile("\"registered\":(-?[0-9]+|null)");
    static final Pattern CONFIG_SHA = Pattern.compile("\"config\":\\{[^}]*\"sha256\":\"([0-9a-f]+)\"");

    static final NewVornCommandHandler h = new NewVornCommandHandler();
    static final AtomicInteger done = new AtomicInteger();
    static final AtomicInteger overran = new AtomicInteger();
    static final AtomicInteger mismatched = new AtomicInteger();
    static final AtomicInteger failed = new AtomicInteger();
    static final AtomicInteger halfTargets = new AtomicInteger();
    static final AtomicLong worstOver = new AtomicLong(Long.MIN_VALUE);
    static final List<long[]> samples = new ArrayList<>();
    static final AtomicInteger active = new AtomicInteger();
    static int everyone;
    static int timeout;
    static Path work;

    public static void main(String[] args) throws Exception {
        NewVornCommandHandler.load(args[0]);
        List<Device> devices = devices(Path.of(args[1]));
        work = Path.of(args[2]);
        int commands = Integer.parseInt(args[3]);
        timeout = Integer.parseInt(args[4]);
        if (h.dll_initialize() != 0) throw new IllegalStateException("dll_initialize failed");
        sample();
        int each = commands / devices.size();
        everyone = devices.size();
        List<Thread> threads = new ArrayList<>();
        for (Device d : devices) {
            active.incrementAndGet();
            Thread t = new Thread(() -> {
                run(d, each, new Random(d.index()));
                active.decrementAndGet();
            });
            threads.add(t);
            t.start();
        }
        for (Thread t : threads) t.join();
        sample();
        h.dll_finished();
        report(devices);
    }

    static List<Device> devices(Path tsv) throws IOException {
        List<Device> out = new ArrayList<>();
        for (String line : Files.readAllLines(tsv)) {
            if (line.startsWith("#") || line.isBlank()) continue;
            String[] f = line.split("\t");
            out.add(new Device(Integer.parseInt(f[0]), f[2], f[3], f[9], f[6]));
        }
        return out;
    }

    /** One device's share: a random mix, each call timed against its bound. */
    static void run(Device d, int count, Random rnd) {
        String ip = d.ip(), mac = d.mac(), hif = d.hostIp(), u = "admin", p = "admin";
        Path target = work.resolve("export-" + d.index() + ".cfg");
        for (int i = 0; i < count; i++) {
            int pick = rnd.nextInt(100);
            long start = System.nanoTime();
            int bound;
            int rc;
            String check = null;
            try {
                if (pick < 40) {
                    bound = 3 * timeout;
                    rc = h.dll_verify_password(ip, 443, mac, hif, u, p, timeout);
                } else if (pick < 60) {
                    int value = rnd.nextInt(1_000_000);
                    bound = 4 * timeout;
                    rc = h.dll_register_session(ip, 443, mac, hif, u, p, value, timeout);
                    if (rc == 0) {
                        Matcher m = REGISTERED.matcher(d.state());
                        String held = m.find() ? m.group(1) : "?";
                        if (!held.equals(String.valueOf(value)))
                            check = "register " + value + " reported done, the device holds " + held;
                    }
                } else if (pick < 80) {
                    String account = "s" + d.index() + "x" + (i % 7);
                    bound = 3 * timeout + 30;
                    boolean add = rnd.nextBoolean();
                    rc = add ? h.dll_add_account(ip, 443, mac, hif, u, p, account, "pw", 1, (byte) 1, timeout)
                             : h.dll_remove_account(ip, 443, mac, hif, u, p, account, timeout);
                    if (rc == 0) {
                        boolean has = d.state().contains("\"name\":\"" + account + "\"");
                        if (has != add)
                            check = (add ? "add " : "remove ") + account + " reported done, the device disagrees";
                    }
                } else if (pick < 95) {
                    Files.deleteIfExists(target);
                    bound = 3 * timeout + 30;
                    rc = h.dll_config_export(ip, 443, mac, hif, u, p, target.toString(), (byte) 0, timeout);
                    if (rc == 0) {
                        Matcher m = CONFIG_SHA.matcher(d.state());
                        String got = HexFormat.of().formatHex(
                            MessageDigest.getInstance("SHA-256").digest(Files.readAllBytes(target)));
                        if (!m.find() || !m.group(1).equals(got)) check = "export differs from the device's configuration";
                    } else if (Files.exists(target)) {
                        halfTargets.incrementAndGet();
                    }
                } else {
                    bound = 2 * timeout;
                    rc = h.dll_device_get_info(ip, 443, mac, hif, timeout);
                    if (rc > 0) rc = 0;
                }
            } catch (Exception e) {
                rc = -9999;
                bound = 0;
                check = "exception " + e;
            }
            long tookMs = (System.nanoTime() - start) / 1_000_000;
            long over = tookMs - (bound + 2) * 1000L;
            worstOver.accumulateAndGet(tookMs - bound * 1000L, Math::max);
            if (over > 0) {
                overran.incrementAndGet();
                System.out.println("overran: device " + d.index() + " pick " + pick + " took " + tookMs + " ms, bound " + bound + " s");
            }
            if (check != null) {
                mismatched.incrementAndGet();
                System.out.println("mismatch: device " + d.index() + ": " + check);
            }
            if (rc != 0) failed.incrementAndGet();
            if (done.incrementAndGet() % 250 == 0) sample();
        }
    }

    /**
     * Commands done, descriptors, threads, RSS in kB, and RSS less the Java
     * heap's committed size (after a collection): what the native side and
     * the JVM's own structures hold.
     */
    static synchronized void sample() {
        System.gc();
        long heap = Runtime.getRuntime().totalMemory() / 1024;
        long fds;
        try (Stream<Path> s = Files.list(Path.of("/proc/self/fd"))) {
            fds = s.count();
        } catch (IOException e) {
            fds = -1;
        }
        long threads = -1, rss = -1;
        try {
            for (String l : Files.readAllLines(Path.of("/proc/self/status"))) {
                if (l.startsWith("Threads:")) threads = Long.parseLong(l.split("\\s+")[1]);
                if (l.startsWith("VmRSS:")) rss = Long.parseLong(l.split("\\s+")[1]);
            }
        } catch (IOException e) {
            // left at -1
        }
        samples.add(new long[] {done.get(), fds, threads, rss, rss - heap, active.get()});
    }

    /**
     * Least-squares slope of column `col` against commands, per 1000
     * commands, over the samples taken while every thread ran, after the
     * first fifth: a thread that has ended holds no connection, so samples
     * from the tail, when fewer run, would bend the line down.
     */
    static double slope(int col) {
        List<long[]> running = samples.stream().filter(x -> x[5] == everyone).toList();
        long last = running.get(running.size() - 1)[0];
        List<long[]> s = running.stream().filter(x -> x[0] >= last / 5).toList();
        double n = s.size(), sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (long[] x : s) {
            sx += x[0];
            sy += x[col];
            sxx += (double) x[0] * x[0];
            sxy += (double) x[0] * x[col];
        }
        double den = n * sxx - sx * sx;
        return den == 0 ? 0 : (n * sxy - sx * sy) / den * 1000;
    }

    static void report(List<Device> devices) throws Exception {
        long[] first = samples.get(0), last = samples.get(samples.size() - 1);
        System.out.printf("samples while every thread ran %d of %d%n",
            samples.stream().filter(x -> x[5] == everyone).count(), samples.size());
        System.out.printf("commands %d, failed (faults) %d, over bound + 2 s %d (worst: %d ms past the bound), "
            + "results not matching the device %d, targets left by a failed export %d%n",
            done.get(), failed.get(), overran.get(), worstOver.get(), mismatched.get(), halfTargets.get());
        System.out.printf("descriptors %d -> %d, slope %.2f per 1000 commands%n", first[1], last[1], slope(1));
        System.out.printf("threads %d -> %d, slope %.2f per 1000 commands%n", first[2], last[2], slope(2));
        System.out.printf("RSS %d -> %d kB, slope %.1f kB per 1000 commands%n", first[3], last[3], slope(3));
        System.out.printf("heap-less RSS %d -> %d kB, slope %.1f kB per 1000 commands%n", first[4], last[4], slope(4));
        Process ip = new ProcessBuilder("ip", "-4", "neigh", "show", "nud", "permanent").redirectErrorStream(true).start();
        String table = new String(ip.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        ip.waitFor();
        int pins = 0;
        for (Device d : devices)
            for (String l : table.split("\n"))
                if (l.startsWith(d.ip() + " ") && l.contains("lladdr")) pins++;
        List<String> extra = new ArrayList<>();
        try (Stream<Path> s = Files.list(work)) {
            s.map(x -> x.getFileName().toString()).filter(n -> !n.matches("export-[0-9]+\\.cfg")).forEach(extra::add);
        }
        System.out.printf("pins left %d, other files in the export folder: %s%n", pins, extra.isEmpty() ? "none" : extra);
    }
}
