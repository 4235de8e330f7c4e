package swltest.files;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.ByteBuffer;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** The simulated site the test runs in: its devices and their control sockets. */
final class Site {
    /** One simulated device, as devices.tsv lists it. */
    static final class Device {
        final String ip, mac12, control;
        final int port;

        Device(String ip, String mac12, int port, String control) {
            this.ip = ip;
            this.mac12 = mac12;
            this.port = port;
            this.control = control;
        }

        /** One control command; the reply's lines without the final "ok". */
        List<String> ctl(String command) {
            try (SocketChannel ch = SocketChannel.open(StandardProtocolFamily.UNIX)) {
                ch.connect(UnixDomainSocketAddress.of(control));
                ch.write(ByteBuffer.wrap((command + "\n").getBytes(StandardCharsets.UTF_8)));
                ch.shutdownOutput();
                ByteArrayOutputStream all = new ByteArrayOutputStream();
                ByteBuffer buf = ByteBuffer.allocate(1 << 16);
                while (ch.read(buf) >= 0) {
                    all.write(buf.array(), 0, buf.position());
                    buf.clear();
                }
                List<String> lines = new ArrayList<>(List.of(all.toString(StandardCharsets.UTF_8).split("\n")));
                String last = lines.remove(lines.size() - 1);
                if (!last.startsWith("ok")) throw new IllegalStateException(command + ": " + last);
                lines.add(last);
                return lines;
            } catch (IOException e) {
                throw new IllegalStateException("control socket " + control, e);
            }
        }

        void reset() {
            ctl("fault clear");
            ctl("clear");
            ctl("log-size 4096");
        }

        void fault(String fault) {
            ctl("fault add " + fault);
        }

        int recordCount() {
            String last = ctl("count").get(0);
            return Integer.parseInt(last.substring(3).trim());
        }

        /** The JSON lines of the records of one kind, oldest first. */
        List<String> records(String kind) {
            List<String> out = new ArrayList<>();
            for (String line : ctl("records 256"))
                if (line.contains("\"kind\":\"" + kind + "\"")) out.add(line);
            return out;
        }

        String state() {
            return ctl("state").get(0);
        }
    }

    final List<Device> devices = new ArrayList<>();
    final String hostIp;

    Site() throws IOException {
        String dir = System.getenv("SWL_SITE_DIR");
        if (dir == null) throw new IllegalStateException("not inside a simulated site");
        hostIp = System.getenv("SWL_SITE_HOST_IP");
        List<String> rows = Files.readAllLines(Path.of(dir, "devices.tsv"));
        String[] head = rows.get(0).substring(1).split("\t");
        List<String> cols = List.of(head);
        for (String row : rows.subList(1, rows.size())) {
            String[] f = row.split("\t");
            devices.add(new Device(f[cols.indexOf("ip")], f[cols.indexOf("mac12")],
                    Integer.parseInt(f[cols.indexOf("port")]), f[cols.indexOf("control")]));
        }
    }

    /** The first match of a JSON field's raw value (number, string body or null). */
    static String field(String json, String name) {
        Matcher m = Pattern.compile("\"" + name + "\":(\"([^\"]*)\"|[^,}]*)").matcher(json);
        if (!m.find()) return null;
        return m.group(2) != null ? m.group(2) : m.group(1);
    }

    static String sha256(Path file) throws Exception {
        MessageDigest md = MessageDigest.getInstance("SHA-256");
        try (var in = Files.newInputStream(file)) {
            byte[] buf = new byte[1 << 16];
            for (int n; (n = in.read(buf)) > 0;) md.update(buf, 0, n);
        }
        return HexFormat.of().formatHex(md.digest());
    }

    static String le32(long v) {
        return String.format("%02x%02x%02x%02x", v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >> 24) & 0xff);
    }
}
