package swltest.ops;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import swltest.NativeLibrary;
import swltest.ops.Site.Device;

/**
 * What every native method makes of its plain Java arguments, against a
 * simulated site whose device password and discovery port are chosen to show
 * it: the password holds characters outside the BMP, and the discovery port
 * 4464 is where a port of 70000 lands when cut to 16 bits.
 */
class JavaArgumentsTest {
    static final NewVornCommandHandler h = new NewVornCommandHandler();
    static final String OLD_MAC = "02:00:00:00:99:99";
    static Device dev;
    static Path scratch;

    /** One native method, called with its texts in order and a port. */
    interface Call {
        int run(String[] t, int port) throws Exception;
    }

    /** names: one per text; "path" marks a file path. */
    record Method(String name, boolean takesPort, String[] names, String[] texts, Call call) {}

    @BeforeAll
    static void start() throws Exception {
        NativeLibrary.load();
        assertEquals(0, h.dll_initialize());
        dev = Site.devices().get(0);
        scratch = Files.createTempDirectory("swlj-args-");
        Files.write(scratch.resolve("image.bin"), new byte[64]);
        Files.writeString(scratch.resolve("config.bin"), "config");
        Files.writeString(scratch.resolve("partial.txt"), "a=1\n");
    }

    @BeforeEach
    void clean() throws Exception {
        dev.reset();
        // A stale entry that neither a pin nor a clear would leave as it is.
        Site.run("ip", "neigh", "replace", dev.ip(), "lladdr", OLD_MAC, "dev", "eth0", "nud", "stale");
    }

    /** The firmware registry keeps a MAC text of at most 12 characters. */
    static String mac12() { return dev.mac().replace(":", ""); }

    static String neighbour() throws Exception { return Site.run("ip", "-4", "neigh", "show", dev.ip()); }

    static void assertUntouched(String name) throws Exception {
        assertEquals(0, dev.records().size(), name + ": nothing reached the device");
        assertTrue(neighbour().contains("lladdr " + OLD_MAC), name + ": no pin, no clear: " + neighbour());
    }

    static Method m(String name, String names, String texts, Call call) {
        return new Method(name, true, names.split(","), texts.split(",", -1), call);
    }

    static List<Method> methods() {
        String base = dev.ip() + "," + dev.mac() + "," + dev.hostIp() + "," + Site.USER + "," + Site.PASSWORD;
        String five = "device,mac,iface,user,password";
        String s = scratch.toString();
        List<Method> all = new ArrayList<>(List.of(
            m("verify_password", five, base,
                (t, p) -> h.dll_verify_password(t[0], p, t[1], t[2], t[3], t[4], 5)),
            m("change_password", five + ",account,new_password", base + ",admin,admin",
                (t, p) -> h.dll_change_password(t[0], p, t[1], t[2], t[3], t[4], t[5], t[6], 5)),
            m("add_account", five + ",account,account_password", base + ",n1,x",
                (t, p) -> h.dll_add_account(t[0], p, t[1], t[2], t[3], t[4], t[5], t[6], 1, (byte) 1, 5)),
            m("modify_account", five + ",account,account_password", base + ",admin,admin",
                (t, p) -> h.dll_modify_account(t[0], p, t[1], t[2], t[3], t[4], t[5], t[6], 1, (byte) 1, 5)),
            m("remove_account", five + ",account", base + ",n1",
                (t, p) -> h.dll_remove_account(t[0], p, t[1], t[2], t[3], t[4], t[5], 5)),
            m("register_session", five, base,
                (t, p) -> h.dll_register_session(t[0], p, t[1], t[2], t[3], t[4], 3, 5)),
            m("modify_network", five + ",ip,netmask,gateway,dns1,dns2", base + ",,,,,",
                (t, p) -> h.dll_modify_network(t[0], p, t[1], t[2], t[3], t[4], (byte) 0, t[5], t[6], t[7], t[8], t[9], 5)),
            m("config_export", five + ",path", base + "," + s + "/out.cfg",
                (t, p) -> h.dll_config_export(t[0], p, t[1], t[2], t[3], t[4], t[5], (byte) 1, 5)),
            m("config_import", five + ",path", base + "," + s + "/config.bin",
                (t, p) -> h.dll_config_import(t[0], p, t[1], "never read", t[2], t[3], t[4], t[5], 5)),
            m("partial_config_import", five + ",path", base + "," + s + "/partial.txt",
                (t, p) -> h.dll_partial_config_import(t[0], p, t[1], null, t[2], t[3], t[4], t[5], 5)),
            m("firmware_upgrade", five + ",path", base.replace(dev.mac(), mac12()) + "," + s + "/image.bin",
                (t, p) -> h.dll_firmware_upgrade(t[0], p, t[1], t[2], t[3], t[4], t[5], 5)),
            m("get_debug_logs", five + ",path", base + "," + s + "/logs.txt",
                (t, p) -> h.dll_get_debug_logs(t[0], p, t[1], t[2], t[3], t[4], t[5], 5)),
            m("device_get_info", "device,mac,iface", dev.ip() + "," + dev.mac() + "," + dev.hostIp(),
                (t, p) -> h.dll_device_get_info(t[0], p, t[1], t[2], 5)),
            m("search_by_interfaces", "interface", dev.hostIp(),
                (t, p) -> h.dll_search_device_by_network_interfaces(p, new String[] {t[0]}, 1)),
            m("unicast_search", "start,end", dev.ip() + "," + dev.ip(),
                (t, p) -> h.dll_unicast_search(t[0], t[1], p, 0, 1)),
            m("unicast_search_by_list", "address", dev.ip(),
                (t, p) -> h.dll_unicast_search_by_list(new String[] {t[0]}, p, 1)),
            new Method("search_device", true, new String[0], new String[0], (t, p) -> h.dll_search_device(p)),
            new Method("set_arp_table", false, "device,mac,iface".split(","),
                (dev.ip() + "," + OLD_MAC + "," + dev.hostIp()).split(","), (t, p) -> h.dll_set_arp_table(t[0], t[1], t[2])),
            new Method("delete_arp_table", false, new String[] {"device"}, new String[] {dev.ip()},
                (t, p) -> h.dll_delete_arp_table(t[0]))));
        return all;
    }

    /** Every text argument of every method, each spoilt in three ways. */
    static Stream<Arguments> refusedTexts() {
        String[][] spoilers = {{"zero", "\u0000"}, {"unpaired_high", "\ud83d"}, {"unpaired_low", "\ude00"}};
        List<Arguments> rows = new ArrayList<>();
        for (Method m : methods())
            for (int i = 0; i < m.names().length; i++)
                for (String[] sp : spoilers) {
                    String[] t = m.texts().clone();
                    t[i] = t[i] + sp[1];
                    int expected = m.names()[i].equals("path") ? -40 : -1;
                    rows.add(Arguments.of(m.name() + "." + m.names()[i] + "." + sp[0], m, t, expected));
                }
        return rows.stream();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusedTexts")
    void refusedTextSendsNothing(String name, Method m, String[] texts, int expected) throws Exception {
        assertEquals(expected, m.call().run(texts, Site.PORT), name);
        assertUntouched(name);
    }

    static Stream<Arguments> badPorts() {
        int[] ports = {0, -1, 65536, 70000, Integer.MIN_VALUE, Integer.MAX_VALUE};
        List<Arguments> rows = new ArrayList<>();
        for (Method m : methods())
            if (m.takesPort())
                for (int port : ports) rows.add(Arguments.of(m.name() + ".port_" + port, m, port));
        return rows.stream();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badPorts")
    void portOutsideRangeSendsNothing(String name, Method m, int port) throws Exception {
        assertEquals(-1, m.call().run(m.texts(), port), name);
        assertUntouched(name);
    }

    static String utf8Hex(String s) { return HexFormat.of().formatHex(s.getBytes(StandardCharsets.UTF_8)); }

    static Stream<Arguments> wireTexts() {
        String u = Site.USER, p = Site.PASSWORD, name = "n\u00e4\ud83d\ude00", secret = "s\u20ac\ud83d\ude01";
        return Stream.of(
            Arguments.of("login_password_outside_bmp", "login", p,
                (Call) (t, port) -> h.dll_verify_password(dev.ip(), port, dev.mac(), dev.hostIp(), u, p, 5)),
            Arguments.of("new_account_name", "add", name,
                (Call) (t, port) -> h.dll_add_account(dev.ip(), port, dev.mac(), dev.hostIp(), u, p, name, secret, 1, (byte) 1, 5)),
            Arguments.of("new_account_password", "add", secret,
                (Call) (t, port) -> h.dll_add_account(dev.ip(), port, dev.mac(), dev.hostIp(), u, p, "n2", secret, 1, (byte) 1, 5)),
            Arguments.of("changed_password", "modify", p + secret, (Call) (t, port) -> {
                int changed = h.dll_change_password(dev.ip(), port, dev.mac(), dev.hostIp(), u, p, u, p + secret, 5);
                // Changed back with the new password, which only matches as it was stored.
                int back = h.dll_change_password(dev.ip(), port, dev.mac(), dev.hostIp(), u, p + secret, u, p, 5);
                return changed != 0 ? changed : back;
            }));
    }

    /** The site's own password holds a character outside the BMP, so a login matches only in standard UTF-8. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("wireTexts")
    void textsTravelAsStandardUtf8(String name, String kind, String text, Call call) throws Exception {
        assertTrue(Site.PASSWORD.codePoints().anyMatch(c -> c > 0xFFFF), "the site's password: " + Site.PASSWORD);
        assertEquals(0, call.run(null, Site.PORT), name);
        boolean seen = false;
        for (Site.Request r : dev.records())
            if (r.kind().equals(kind)) seen |= HexFormat.of().formatHex(r.body()).contains(utf8Hex(text));
        assertTrue(seen, name + ": the " + kind + " request carries the text's UTF-8 bytes");
    }

    /** Above libcurl's own limit for a transfer's timeout; taken as that limit. */
    static Stream<Arguments> longTimeouts() {
        String u = Site.USER, p = Site.PASSWORD;
        return Stream.of(
            Arguments.of("verify_password", 0, (Call) (t, port) -> h.dll_verify_password(dev.ip(), port, dev.mac(), dev.hostIp(),
                u, p, Integer.MAX_VALUE)),
            Arguments.of("verify_password_at_the_limit_plus_one", 0, (Call) (t, port) -> h.dll_verify_password(dev.ip(), port,
                dev.mac(), dev.hostIp(), u, p, 2147484)),
            Arguments.of("firmware_upgrade", 0, (Call) (t, port) -> h.dll_firmware_upgrade(dev.ip(), port, mac12(), dev.hostIp(),
                u, p, scratch.resolve("image.bin").toString(), Integer.MAX_VALUE)),
            Arguments.of("config_export", 0, (Call) (t, port) -> h.dll_config_export(dev.ip(), port, dev.mac(), dev.hostIp(),
                u, p, scratch.resolve("long.cfg").toString(), (byte) 1, Integer.MAX_VALUE)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("longTimeouts")
    void timeoutAboveTheTransferLimit(String name, int expected, Call call) throws Exception {
        assertEquals(expected, call.run(null, Site.PORT), name);
    }
}
