package swltest;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The two ARP native methods through the real library, inside the namespace
 * that run_in_netns.sh made (swt0 10.77.1.1/24, swt2 10.77.2.1/24). The table
 * is checked with `ip neigh`; each case starts from the same two entries.
 */
class ArpMethodsTest {
    interface Call {
        int on(NewVornCommandHandler h);
    }

    static final String OLD_50 = "10.77.1.50 dev swt2 lladdr 00:00:00:00:50:02 PERMANENT";
    static final String OLD_51 = "10.77.1.51 dev swt0 lladdr 00:00:00:00:51:00 STALE";
    static final String NEW_50 = "10.77.1.50 dev swt0 lladdr 00:1a:2b:3c:4d:5e PERMANENT";
    static final String LONG = "10.77.1.50" + " ".repeat(100);

    static final NewVornCommandHandler host = new NewVornCommandHandler();

    @BeforeAll
    static void load() {
        NativeLibrary.load();
    }

    @BeforeEach
    void seed() throws Exception {
        run("ip", "-4", "neigh", "flush", "nud", "all");
        run("ip", "neigh", "replace", "10.77.1.50", "lladdr", "00:00:00:00:50:02", "dev", "swt2", "nud", "permanent");
        run("ip", "neigh", "replace", "10.77.1.51", "lladdr", "00:00:00:00:51:00", "dev", "swt0", "nud", "stale");
    }

    static Stream<Arguments> cases() {
        return Stream.of(
            row("set_replaces_earlier_entries", 0, List.of(NEW_50, OLD_51),
                h -> h.dll_set_arp_table("10.77.1.50", "00-1A-2b-3C-4d-5E", "10.77.1.1")),
            row("set_zero_interface", -1, List.of(OLD_50, OLD_51),
                h -> h.dll_set_arp_table("10.77.1.50", "00-1A-2b-3C-4d-5E", "0.0.0.0")),
            row("set_unowned_interface", 0, List.of(OLD_50, OLD_51),
                h -> h.dll_set_arp_table("10.77.1.50", "00-1A-2b-3C-4d-5E", "10.77.9.9")),
            row("set_null_device", -1, List.of(OLD_50, OLD_51),
                h -> h.dll_set_arp_table(null, "00-1A-2b-3C-4d-5E", "10.77.1.1")),
            row("set_null_mac_pins_zero_address", 0,
                List.of("10.77.1.50 dev swt0 lladdr 00:00:00:00:00:00 PERMANENT", OLD_51),
                h -> h.dll_set_arp_table("10.77.1.50", null, "10.77.1.1")),
            row("set_null_interface", -1, List.of(OLD_50, OLD_51),
                h -> h.dll_set_arp_table("10.77.1.50", "00-1A-2b-3C-4d-5E", null)),
            row("set_over_long_device", -1, List.of(OLD_50, OLD_51),
                h -> h.dll_set_arp_table(LONG, "00-1A-2b-3C-4d-5E", "10.77.1.1")),
            row("delete_removes_entries", 0, List.of(OLD_51), h -> h.dll_delete_arp_table("10.77.1.50")),
            row("delete_without_entry", 0, List.of(OLD_50, OLD_51), h -> h.dll_delete_arp_table("10.77.1.52")),
            row("delete_null", -1, List.of(OLD_50, OLD_51), h -> h.dll_delete_arp_table(null)),
            row("delete_over_long", -1, List.of(OLD_50, OLD_51), h -> h.dll_delete_arp_table(LONG)));
    }

    static Arguments row(String name, int result, List<String> after, Call call) {
        return Arguments.of(name, result, after, call);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void tableAfterwards(String name, int result, List<String> after, Call call) throws Exception {
        assertEquals(result, call.on(host), name);
        assertEquals(after, neighbours(), name);
    }

    static void run(String... cmd) throws Exception {
        Process p = new ProcessBuilder(cmd).inheritIO().start();
        assertEquals(0, p.waitFor(), String.join(" ", cmd));
    }

    static List<String> neighbours() throws Exception {
        Process p = new ProcessBuilder("ip", "-4", "neigh", "show", "nud", "all").start();
        List<String> rows = new ArrayList<>();
        try (BufferedReader r = new BufferedReader(new InputStreamReader(p.getInputStream()))) {
            for (String line; (line = r.readLine()) != null; ) {
                if (line.startsWith("10.77.")) rows.add(line.strip());
            }
        }
        assertEquals(0, p.waitFor());
        Collections.sort(rows);
        return rows;
    }
}
