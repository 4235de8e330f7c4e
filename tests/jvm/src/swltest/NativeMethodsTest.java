package swltest;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.io.File;
import java.io.IOException;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every native method other than the lifecycle ones, called with null
 * arguments and with ordinary ones: each returns a status and never lets a
 * Java exception out. Runs in an empty network namespace, so nothing it sends
 * leaves the process's own test namespace. A method still stubbed answers -1;
 * when a method is built, its row's STUB becomes BUILT.
 */
class NativeMethodsTest {
    interface Call {
        int on(NewVornCommandHandler h, Args a);
    }

    /** The arguments of one run: all null, or ordinary values. */
    static final class Args {
        final String device, mac, iface, user, password, path, text, other;
        final String[] list;
        final int port, timeout;

        Args(boolean ordinary, String path) {
            device = ordinary ? "127.0.0.1" : null;
            mac = ordinary ? "020000000001" : null;
            iface = ordinary ? "127.0.0.1" : null;
            user = ordinary ? "admin" : null;
            password = ordinary ? "secret" : null;
            this.path = ordinary ? path : null;
            text = ordinary ? "guest" : null;
            other = ordinary ? "127.0.0.2" : null;
            list = ordinary ? new String[] {"127.0.0.1", "127.0.0.2"} : null;
            port = ordinary ? 9 : 0;
            timeout = ordinary ? 1 : 0;
        }
    }

    static final boolean STUB = true, BUILT = false;

    static Stream<Arguments> methods() {
        return Stream.of(
            row("dll_search_device", BUILT, (h, a) -> h.dll_search_device(a.port)),
            row("dll_search_device_by_network_interfaces", BUILT,
                (h, a) -> h.dll_search_device_by_network_interfaces(a.port, a.list, 2)),
            row("dll_unicast_search", BUILT, (h, a) -> h.dll_unicast_search(a.device, a.other, a.port, 0, 100)),
            row("dll_unicast_search_by_list", BUILT, (h, a) -> h.dll_unicast_search_by_list(a.list, a.port, 100)),
            row("dll_device_get_info", BUILT, (h, a) -> h.dll_device_get_info(a.device, a.port, a.mac, a.iface, a.timeout)),
            row("dll_config_export", BUILT, (h, a) -> h.dll_config_export(a.device, a.port, a.mac, a.iface, a.user,
                a.password, a.path, (byte) 1, a.timeout)),
            row("dll_config_import", BUILT, (h, a) -> h.dll_config_import(a.device, a.port, a.mac, a.text, a.iface,
                a.user, a.password, a.path, a.timeout)),
            row("dll_partial_config_import", BUILT, (h, a) -> h.dll_partial_config_import(a.device, a.port, a.mac,
                a.text, a.iface, a.user, a.password, a.path, a.timeout)),
            row("dll_firmware_upgrade", BUILT, (h, a) -> h.dll_firmware_upgrade(a.device, a.port, a.mac, a.iface,
                a.user, a.password, a.path, a.timeout)),
            row("dll_modify_network", BUILT, (h, a) -> h.dll_modify_network(a.device, a.port, a.mac, a.iface, a.user,
                a.password, (byte) 0, a.device, a.other, a.other, a.other, a.other, a.timeout)),
            row("dll_verify_password", BUILT, (h, a) -> h.dll_verify_password(a.device, a.port, a.mac, a.iface,
                a.user, a.password, a.timeout)),
            row("dll_change_password", BUILT, (h, a) -> h.dll_change_password(a.device, a.port, a.mac, a.iface,
                a.user, a.password, a.text, a.password, a.timeout)),
            row("dll_add_account", BUILT, (h, a) -> h.dll_add_account(a.device, a.port, a.mac, a.iface, a.user,
                a.password, a.text, a.password, 1, (byte) 1, a.timeout)),
            row("dll_modify_account", BUILT, (h, a) -> h.dll_modify_account(a.device, a.port, a.mac, a.iface,
                a.user, a.password, a.text, a.password, 2, (byte) 2, a.timeout)),
            row("dll_remove_account", BUILT, (h, a) -> h.dll_remove_account(a.device, a.port, a.mac, a.iface,
                a.user, a.password, a.text, a.timeout)),
            row("dll_register_session", BUILT, (h, a) -> h.dll_register_session(a.device, a.port, a.mac, a.iface,
                a.user, a.password, 7, a.timeout)),
            row("dll_set_arp_table", BUILT, (h, a) -> h.dll_set_arp_table(a.device, a.mac, a.iface)),
            row("dll_delete_arp_table", BUILT, (h, a) -> h.dll_delete_arp_table(a.device)),
            row("dll_get_debug_logs", BUILT, (h, a) -> h.dll_get_debug_logs(a.device, a.port, a.mac, a.iface,
                a.user, a.password, a.path, a.timeout)));
    }

    static Arguments row(String name, boolean stub, Call call) {
        return Arguments.of(name, stub, call);
    }

    static final NewVornCommandHandler handler = new NewVornCommandHandler();
    static File scratch;

    @BeforeAll
    static void start() throws IOException {
        NativeLibrary.load();
        scratch = File.createTempFile("swl-jvm-", ".bin");
        assertEquals(0, handler.dll_initialize());
    }

    @AfterAll
    static void stop() {
        assertEquals(0, handler.dll_finished());
        scratch.delete();
    }

    @ParameterizedTest(name = "{0} with null arguments")
    @MethodSource("methods")
    void nullArguments(String name, boolean stub, Call call) {
        int status = call.on(handler, new Args(false, null));
        if (stub) assertEquals(-1, status, name);
    }

    @ParameterizedTest(name = "{0} with ordinary arguments")
    @MethodSource("methods")
    void ordinaryArguments(String name, boolean stub, Call call) {
        int status = call.on(handler, new Args(true, scratch.getPath()));
        if (stub) assertEquals(-1, status, name);
    }
}
