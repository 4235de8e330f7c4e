package swltest;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

/**
 * The one host object of this JVM (the first to call dll_initialize, so every
 * record comes to it), what it received, and the simulated site around it:
 * the devices of devices.tsv and their control sockets through sim/site ctl.
 */
final class SiteHost {
    static final class Device {
        final int index;
        final String ip, mac12, mac, hostIp, name, serial;
        final int net;

        Device(Map<String, String> row) {
            index = Integer.parseInt(row.get("index"));
            ip = row.get("ip");
            mac12 = row.get("mac12");
            mac = row.get("mac");
            hostIp = row.get("host_ip");
            name = row.get("name");
            serial = row.get("serial");
            net = Integer.parseInt(row.get("net"));
        }

        String location() {
            return "rack " + (1 + (index - 1) / 48);
        }
    }

    static final NewVornCommandHandler handler = new NewVornCommandHandler();
    static final List<String> found = Collections.synchronizedList(new ArrayList<>());
    static final List<byte[]> infos = Collections.synchronizedList(new ArrayList<>());
    static final Map<Integer, Device> devices = new HashMap<>();
    private static boolean started;

    private SiteHost() {}

    static synchronized void start() throws IOException {
        if (started) return;
        NativeLibrary.load();
        handler.setListener(new NewVornCommandHandler.Listener() {
            @Override
            public void onDeviceFound(byte[] record) {
                found.add(new String(record, StandardCharsets.ISO_8859_1));
            }

            @Override
            public void onDeviceInfo(byte[] text) {
                infos.add(text);
            }
        });
        assertEquals(0, handler.dll_initialize());
        List<String> lines = Files.readAllLines(Path.of(env("SWL_SITE_DEVICES_TSV")));
        String[] header = lines.get(0).substring(1).split("\t");
        for (String line : lines.subList(1, lines.size())) {
            String[] cells = line.split("\t");
            Map<String, String> row = new HashMap<>();
            for (int i = 0; i < header.length && i < cells.length; i++) row.put(header[i], cells[i]);
            Device d = new Device(row);
            devices.put(d.index, d);
        }
        started = true;
    }

    static String env(String name) {
        String v = System.getenv(name);
        if (v == null) throw new IllegalStateException(name + " is not set: run inside a site");
        return v;
    }

    static int discPort() {
        return Integer.parseInt(env("SWL_SITE_DISC_PORT"));
    }

    /** One control command to device i; fails the test unless it answers ok. */
    static void ctl(int i, String... words) throws Exception {
        List<String> cmd = new ArrayList<>(List.of(System.getProperty("swl.site"), "ctl", "--name",
            env("SWL_SITE_NAME"), "--device", String.valueOf(i), "--"));
        cmd.addAll(List.of(words));
        Process p = new ProcessBuilder(cmd).redirectErrorStream(true).start();
        String out = read(p.getInputStream());
        if (!p.waitFor(20, TimeUnit.SECONDS)) p.destroyForcibly();
        assertEquals(0, p.exitValue(), String.join(" ", cmd) + ": " + out);
    }

    /** Output of a command run in this namespace. */
    static String run(String... cmd) throws Exception {
        Process p = new ProcessBuilder(cmd).redirectErrorStream(true).start();
        String out = read(p.getInputStream());
        if (!p.waitFor(20, TimeUnit.SECONDS)) p.destroyForcibly();
        assertEquals(0, p.exitValue(), String.join(" ", cmd) + ": " + out);
        return out;
    }

    static String hex(String text) {
        StringBuilder b = new StringBuilder();
        for (byte x : text.getBytes(StandardCharsets.ISO_8859_1)) b.append(String.format("%02x", x));
        return b.toString();
    }

    private static String read(InputStream in) throws IOException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        in.transferTo(out);
        return out.toString(StandardCharsets.UTF_8);
    }
}
