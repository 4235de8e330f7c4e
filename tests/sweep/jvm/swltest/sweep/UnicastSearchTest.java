package swltest.sweep;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import swltest.NativeLibrary;

/**
 * Range and list discovery through the real library in a simulated site's
 * host namespace. The site's last device answers the echo request but not
 * the information query; its silent addresses follow the devices.
 */
class UnicastSearchTest {
    /** One reported record: the fields the host reads from it. */
    record Found(String ip, String host, String name, String serial, String mac, Thread thread) {}

    static final class Host extends NewVornCommandHandler {
        final List<Found> found = new CopyOnWriteArrayList<>();

        @Override
        public void bcast_search_callback(byte[] record) {
            String text = new String(record, StandardCharsets.UTF_8);
            found.add(new Found(field(text, "ip"), field(text, "host"), field(text, "name"),
                field(text, "serial"), field(text, "mac"), Thread.currentThread()));
        }
    }

    static String field(String text, String element) {
        Matcher m = Pattern.compile("<" + element + "><!\\[CDATA\\[(.*?)\\]\\]></" + element + ">").matcher(text);
        return m.find() ? m.group(1) : null;
    }

    /** A device of the site, as devices.tsv lists it. */
    record Device(String ip, String mac12, String name, String serial) {}

    static final Host host = new Host();
    static final List<Device> devices = new ArrayList<>();
    static String hostIp, firstSilent, lastSilent;
    static int port;

    @BeforeAll
    static void start() throws IOException {
        NativeLibrary.load();
        assertEquals(0, host.dll_initialize());
        List<String> lines = Files.readAllLines(Path.of(System.getenv("SWL_SITE_DEVICES_TSV")));
        Map<String, Integer> col = new HashMap<>();
        String[] head = lines.get(0).replaceFirst("^#", "").split("\t");
        for (int i = 0; i < head.length; i++) col.put(head[i], i);
        for (String line : lines.subList(1, lines.size())) {
            String[] f = line.split("\t");
            devices.add(new Device(f[col.get("ip")], f[col.get("mac12")], f[col.get("name")], f[col.get("serial")]));
        }
        hostIp = System.getenv("SWL_SITE_HOST_IP");
        port = Integer.parseInt(System.getenv("SWL_SITE_PORT"));
        String[] silent = System.getenv("SWL_SITE_SILENT").split(",");
        firstSilent = silent[0];
        lastSilent = silent[silent.length - 1];
    }

    @AfterAll
    static void stop() {
        assertEquals(0, host.dll_finished());
    }

    @BeforeEach
    void clear() {
        host.found.clear();
    }

    Device noInfo() {
        return devices.get(devices.size() - 1);
    }

    Map<String, Integer> countByIp() {
        Map<String, Integer> n = new HashMap<>();
        for (Found f : host.found) n.merge(f.ip(), 1, Integer::sum);
        return n;
    }

    @Test
    void rangeReportsEveryLiveDeviceOnceFromTheSweepThread() {
        assertEquals(0, host.dll_unicast_search(devices.get(0).ip(), lastSilent, port, 0, 1000));
        Map<String, Integer> n = countByIp();
        for (Device d : devices.subList(0, devices.size() - 1)) {
            assertEquals(1, n.getOrDefault(d.ip(), 0), d.ip());
        }
        assertEquals(devices.size() - 1, host.found.size(), "only the devices that answered both: " + n);
        for (Found f : host.found) {
            Device d = devices.stream().filter(x -> x.ip().equals(f.ip())).findFirst().orElseThrow();
            assertEquals(hostIp, f.host(), f.ip());
            assertEquals(d.name(), f.name(), f.ip());
            assertEquals(d.serial(), f.serial(), f.ip());
            assertEquals(d.mac12().toUpperCase(), f.mac(), f.ip());
            assertNotEquals(Thread.currentThread(), f.thread(), "records come from the sweep's own thread");
        }
        assertEquals(0, n.getOrDefault(noInfo().ip(), 0));
        assertEquals(0, n.getOrDefault(firstSilent, 0));
    }

    @Test
    void startAfterEndProbesNothing() {
        long t0 = System.nanoTime();
        assertEquals(0, host.dll_unicast_search(lastSilent, devices.get(0).ip(), port, 0, 1000));
        assertTrue(host.found.isEmpty());
        assertTrue(System.nanoTime() - t0 < 5_000_000_000L, "a sweep ran");
    }

    @Test
    void rangeEndsThatDoNotConvertAreRefused() {
        assertEquals(-1, host.dll_unicast_search("10.231.1", devices.get(0).ip(), port, 0, 1000));
        assertEquals(-1, host.dll_unicast_search(devices.get(0).ip(), null, port, 0, 1000));
        assertEquals(-1, host.dll_unicast_search(devices.get(0).ip(), "255.255.255.255", port, 0, 1000));
        assertTrue(host.found.isEmpty());
    }

    @Test
    void listReportsEachListedDeviceOnce() {
        String a = devices.get(0).ip(), b = devices.get(1).ip();
        String[] list = {a, b, a, "not an address", null, "10.231.1.1000001"};
        assertEquals(0, host.dll_unicast_search_by_list(list, port, 1000));
        Map<String, Integer> n = countByIp();
        assertEquals(Map.of(a, 1, b, 1), n);
    }
}
