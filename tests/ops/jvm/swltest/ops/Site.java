package swltest.ops;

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
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The simulated site this JVM runs in (sim/site run): its devices from
 * devices.tsv, each with its control socket for faults, records and state.
 */
final class Site {
    private Site() {}

    static final int PORT = Integer.parseInt(env("SWL_SITE_PORT"));
    static final String USER = env("SWL_SITE_USER");
    static final String PASSWORD = env("SWL_SITE_PASSWORD");

    static String env(String name) {
        String v = System.getenv(name);
        if (v == null) throw new IllegalStateException(name + " is not set: run inside sim/site run");
        return v;
    }

    static List<Device> devices() throws IOException {
        List<String> lines = Files.readAllLines(Path.of(env("SWL_SITE_DEVICES_TSV")));
        String[] head = lines.get(0).substring(1).split("\t");
        Map<String, Integer> col = new HashMap<>();
        for (int i = 0; i < head.length; i++) col.put(head[i], i);
        List<Device> out = new ArrayList<>();
        for (String line : lines.subList(1, lines.size())) {
            String[] f = line.split("\t");
            out.add(new Device(Integer.parseInt(f[col.get("index")]), f[col.get("ip")], f[col.get("mac")],
                f[col.get("host_ip")], f[col.get("control")]));
        }
        return out;
    }

    /** Runs a command of this namespace (another process) and returns its output. */
    static String run(String... cmd) throws IOException, InterruptedException {
        Process p = new ProcessBuilder(cmd).redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        if (!p.waitFor(10, TimeUnit.SECONDS)) {
            p.destroyForcibly();
            throw new IOException(String.join(" ", cmd) + " did not end");
        }
        return out.trim();
    }

    /** One request the device received: its kind and its body bytes. */
    record Request(String kind, byte[] body) {
        static final int CONTAINER = 16; // after "vorn_cmd" and the root header

        int containerLength() { return le32(CONTAINER + 4); }

        int le32(int at) {
            return (body[at] & 0xff) | (body[at + 1] & 0xff) << 8 | (body[at + 2] & 0xff) << 16
                | (body[at + 3] & 0xff) << 24;
        }

        /** The command container's children, in order. */
        List<Child> children() {
            List<Child> out = new ArrayList<>();
            int at = CONTAINER + 8, end = CONTAINER + 8 + containerLength();
            while (at + 8 <= end) {
                int tag = le32(at), len = le32(at + 4);
                byte[] payload = java.util.Arrays.copyOfRange(body, at + 8, at + 8 + len);
                out.add(new Child(tag, payload));
                at += 8 + ((len + 3) & ~3);
            }
            return out;
        }
    }

    record Child(int tag, byte[] payload) {
        String text() { return new String(payload, StandardCharsets.UTF_8); }

        String hex() {
            StringBuilder sb = new StringBuilder();
            for (byte b : payload) sb.append(String.format("%02x", b));
            return sb.toString();
        }
    }

    record Device(int index, String ip, String mac, String hostIp, String control) {
        /** Sends one control line; returns its data lines, or throws on "err". */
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

        /** No fault left and no record kept. */
        void reset() throws IOException {
            ctl("fault clear");
            ctl("clear");
        }

        void fault(String fault) throws IOException { ctl("fault add " + fault); }

        String state() throws IOException { return ctl("state").get(0); }

        private static final Pattern KIND = Pattern.compile("\"kind\":\"([a-z]+)\"");
        private static final Pattern HEX = Pattern.compile("\"raw_hex\":\"([0-9a-f]*)\"");

        List<Request> records() throws IOException {
            List<Request> out = new ArrayList<>();
            for (String line : ctl("records 8192")) {
                Matcher k = KIND.matcher(line), h = HEX.matcher(line);
                if (!k.find() || !h.find()) throw new IOException("unreadable record: " + line);
                out.add(new Request(k.group(1), bytes(h.group(1))));
            }
            return out;
        }

        private static byte[] bytes(String hex) {
            byte[] b = new byte[hex.length() / 2];
            for (int i = 0; i < b.length; i++) b[i] = (byte) Integer.parseInt(hex.substring(2 * i, 2 * i + 2), 16);
            return b;
        }
    }
}
