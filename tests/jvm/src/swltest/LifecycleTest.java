package swltest;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/** Start-up and shut-down of the real library, in the order a host uses them. */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class LifecycleTest {
    /** A host that overrides every callback, as the desktop tool does. */
    static class Host extends NewVornCommandHandler {
        @Override
        public void firmware_upgrade_callback(byte[] record) {}

        @Override
        public void bcast_search_callback(byte[] record) {}

        @Override
        public void get_info_callback(byte[] text) {}
    }

    static final Host host = new Host();

    @BeforeAll
    static void load() {
        NativeLibrary.load();
    }

    @Test
    @Order(1)
    void initializeOnSubclassSucceeds() {
        assertEquals(0, host.dll_initialize());
    }

    @Test
    @Order(2)
    void switchLocateAlwaysFails() {
        assertEquals(-1, host.dll_switch_locate("10.0.0.5", 443, "020000000001", "10.0.0.1", "admin", "pw", 5));
        assertEquals(-1, host.dll_switch_locate(null, 0, null, null, null, null, 0));
    }

    @Test
    @Order(3)
    void secondInitializeFromAnotherObjectSucceeds() {
        assertEquals(0, new NewVornCommandHandler().dll_initialize());
        assertEquals(0, host.dll_initialize());
    }

    @Test
    @Order(4)
    void finishedBalancesEachStartThenFails() {
        assertEquals(0, host.dll_finished());
        assertEquals(0, host.dll_finished());
        assertEquals(0, host.dll_finished());
        assertEquals(-1, host.dll_finished());
        assertEquals(-1, host.dll_finished());
    }

    @Test
    @Order(5)
    void initializeAgainAfterFinished() {
        assertEquals(0, host.dll_initialize());
        assertEquals(0, host.dll_finished());
    }
}
