package swltest.ops;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import swltest.NativeLibrary;
import swltest.ops.Site.Device;

/**
 * The host namespace's neighbour table around every management method: an
 * old entry for the device before, the device's MAC pinned while the command
 * runs (read by `ip neigh` from another process while the device holds its
 * answer back), and no entry for the device afterwards, also after a failure.
 */
class NeighbourTableTest {
    interface Call {
        int on(NewVornCommandHandler h, Device d, int port);
    }

    static final NewVornCommandHandler h = new NewVornCommandHandler();
    static Device dev;
    static final String OLD_MAC = "02:00:00:00:99:99";

    @BeforeAll
    static void start() throws Exception {
        NativeLibrary.load();
        assertEquals(0, h.dll_initialize());
        dev = Site.devices().get(1);
    }

    static Stream<Arguments> methods() {
        String u = Site.USER, p = Site.PASSWORD;
        return Stream.of(
            row("verify_password", (h, d, port) -> h.dll_verify_password(d.ip(), port, d.mac(), d.hostIp(), u, p, 5)),
            row("modify_network", (h, d, port) -> h.dll_modify_network(d.ip(), port, d.mac(), d.hostIp(), u, p,
                (byte) 0, "", "", "", "", "", 5)),
            row("change_password", (h, d, port) -> h.dll_change_password(d.ip(), port, d.mac(), d.hostIp(), u, p,
                "admin", "admin", 5)),
            row("add_account", (h, d, port) -> h.dll_add_account(d.ip(), port, d.mac(), d.hostIp(), u, p, "n1",
                "x", 1, (byte) 1, 5)),
            row("modify_account", (h, d, port) -> h.dll_modify_account(d.ip(), port, d.mac(), d.hostIp(), u, p,
                "admin", "admin", 1, (byte) 1, 5)),
            row("remove_account", (h, d, port) -> h.dll_remove_account(d.ip(), port, d.mac(), d.hostIp(), u, p,
                "n1", 5)),
            row("register_session", (h, d, port) -> h.dll_register_session(d.ip(), port, d.mac(), d.hostIp(), u,
                p, 3, 5)));
    }

    static Arguments row(String name, Call call) { return Arguments.of(name, call); }

    static String neighbour() throws Exception { return Site.run("ip", "-4", "neigh", "show", dev.ip()); }

    static void seedOldEntry() throws Exception {
        Site.run("ip", "neigh", "replace", dev.ip(), "lladdr", OLD_MAC, "dev", "eth0", "nud", "stale");
        assertTrue(neighbour().contains("lladdr " + OLD_MAC), neighbour());
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("methods")
    void pinnedWhileRunningGoneAfter(String name, Call call) throws Exception {
        dev.reset();
        seedOldEntry();
        dev.fault("handshake:delay=700");
        AtomicInteger status = new AtomicInteger(Integer.MIN_VALUE);
        Thread t = new Thread(() -> status.set(call.on(h, dev, Site.PORT)));
        t.start();
        String pinned = dev.ip() + " dev eth0 lladdr " + dev.mac() + " PERMANENT proto 247";
        String seen = "";
        for (int i = 0; i < 60 && t.isAlive() && !seen.equals(pinned); i++) {
            seen = neighbour();
            Thread.sleep(10);
        }
        t.join(20000);
        assertEquals(pinned, seen, name + ": entry while the command ran");
        assertTrue(status.get() > Integer.MIN_VALUE && status.get() <= 0, name + ": status " + status.get());
        assertNoEntryLeft(name + ": after the command");
    }

    // The kernel may learn the device again from a packet of the closing
    // connection that arrives after the deletion; such an entry is its own
    // (a dynamic state with the device's real MAC). Neither the pinned entry
    // nor the older one may be left.
    static void assertNoEntryLeft(String what) throws Exception {
        String left = neighbour();
        assertFalse(left.contains("PERMANENT"), what + ": " + left);
        assertFalse(left.contains(OLD_MAC), what + ": " + left);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("methods")
    void goneAfterFailure(String name, Call call) throws Exception {
        seedOldEntry();
        assertEquals(-51, call.on(h, dev, Site.PORT + 1), name);
        assertNoEntryLeft(name + ": after the refused connection");
    }

    // An administrator's static entry for the device (as for a gateway) is
    // the host's own: the pin replaces it while the command runs, and it is
    // back afterwards, unmarked, also after a failure.
    @ParameterizedTest(name = "{0}")
    @MethodSource("methods")
    void administratorsEntryComesBack(String name, Call call) throws Exception {
        dev.reset();
        Site.run("ip", "neigh", "replace", dev.ip(), "lladdr", dev.mac(), "dev", "eth0", "nud", "permanent");
        String admins = dev.ip() + " dev eth0 lladdr " + dev.mac() + " PERMANENT";
        try {
            assertTrue(call.on(h, dev, Site.PORT) <= 0, name);
            assertEquals(admins, neighbour(), name + ": after the command");
            assertEquals(-51, call.on(h, dev, Site.PORT + 1), name);
            assertEquals(admins, neighbour(), name + ": after the refused connection");
        } finally {
            Site.run("ip", "neigh", "del", dev.ip(), "dev", "eth0"); // whatever is left, if anything
        }
    }

    // Two commands for one address with differing MACs: the second waits for
    // the address at most its own timeout, then gives -50 without a request.
    @org.junit.jupiter.api.Test
    void differingPinGivesUpWithNothingSent() throws Exception {
        dev.reset();
        dev.fault("handshake:delay=2500");
        String u = Site.USER, p = Site.PASSWORD;
        AtomicInteger first = new AtomicInteger(Integer.MIN_VALUE);
        Thread t = new Thread(() -> first.set(h.dll_verify_password(dev.ip(), Site.PORT, dev.mac(), dev.hostIp(), u, p, 10)));
        t.start();
        for (int i = 0; i < 100 && !neighbour().contains("PERMANENT"); i++) Thread.sleep(10);
        assertEquals(-50, h.dll_verify_password(dev.ip(), Site.PORT, OLD_MAC, dev.hostIp(), u, p, 1));
        assertTrue(t.isAlive(), "the first command still runs");
        assertEquals(dev.ip() + " dev eth0 lladdr " + dev.mac() + " PERMANENT proto 247", neighbour(),
            "the first command's pin, after the second gave up");
        t.join(20000);
        assertEquals(0, first.get(), "the first command");
        assertEquals(java.util.List.of("handshake", "login"),
            dev.records().stream().map(Site.Request::kind).toList(), "requests the device received");
        assertNoEntryLeft("after both");
    }
}
