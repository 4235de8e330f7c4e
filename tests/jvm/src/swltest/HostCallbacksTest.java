package swltest;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CopyOnWriteArrayList;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/**
 * Start-up state and record delivery, driven through test hooks in a copy of
 * the library: records from the Java thread and from native threads, to a
 * host subclass that overrides the callbacks.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class HostCallbacksTest {
    /** One callback invocation as the host saw it. */
    record Seen(String callback, String text, Thread thread) {}

    static class Host extends NewVornCommandHandler {
        final List<Seen> seen = new CopyOnWriteArrayList<>();
        volatile boolean throwNext;

        void note(String callback, byte[] bytes) {
            seen.add(new Seen(callback, new String(bytes, StandardCharsets.UTF_8), Thread.currentThread()));
            if (throwNext) {
                throwNext = false;
                throw new IllegalStateException("host callback failed");
            }
        }

        @Override
        public void firmware_upgrade_callback(byte[] record) {
            note("firmware", record);
        }

        @Override
        public void bcast_search_callback(byte[] record) {
            note("search", record);
        }

        @Override
        public void get_info_callback(byte[] text) {
            note("info", text);
        }
    }

    /** A handler that must never receive a record: only host gets them. */
    static class Bystander extends NewVornCommandHandler {
        final List<String> seen = new CopyOnWriteArrayList<>();

        @Override
        public void bcast_search_callback(byte[] record) {
            seen.add("search");
        }

        @Override
        public void firmware_upgrade_callback(byte[] record) {
            seen.add("firmware");
        }
    }

    static final Host host = new Host();
    static final Bystander bystander = new Bystander();

    static byte[] bytes(String s) {
        return s.getBytes(StandardCharsets.UTF_8);
    }

    @BeforeAll
    static void load() {
        NativeLibrary.load();
    }

    @BeforeEach
    void clear() {
        host.seen.clear();
        bystander.seen.clear();
    }

    @Test
    @Order(1)
    void refusedSocketsLayerStartsNothing() {
        HostHooks.refuseSocketsStart(true);
        try {
            assertEquals(-1, host.dll_initialize());
        } finally {
            HostHooks.refuseSocketsStart(false);
        }
        assertEquals(0, HostHooks.socketsStartCount());
        assertNull(HostHooks.urlScheme());
        assertArrayEquals(new long[] {0, 0}, HostHooks.registries());
        HostHooks.deliver(HostHooks.FIRMWARE, bytes("lost"), 4);
        assertTrue(host.seen.isEmpty(), "no host object, no delivery");
        assertEquals(-1, host.dll_finished());
    }

    @Test
    @Order(2)
    void initializeMakesStateAndRegistries() {
        assertEquals(0, host.dll_initialize());
        assertEquals(1, HostHooks.socketsStartCount());
        assertEquals("https", HostHooks.urlScheme());
        long[] registries = HostHooks.registries();
        assertNotEquals(0, registries[0]);
        assertNotEquals(0, registries[1]);
    }

    @Test
    @Order(3)
    void recordOnCallingThreadReachesOverride() {
        HostHooks.deliver(HostHooks.FIRMWARE, bytes("<FW_XML>12</FW_XML>"), 19);
        assertEquals(List.of(new Seen("firmware", "<FW_XML>12</FW_XML>", Thread.currentThread())), host.seen);
    }

    @Test
    @Order(4)
    void emptyRecordMakesNoCallback() {
        HostHooks.deliver(HostHooks.FIRMWARE, bytes("x"), 0);
        HostHooks.deliver(HostHooks.FIRMWARE, bytes("x"), -5);
        assertTrue(host.seen.isEmpty());
    }

    @Test
    @Order(5)
    void recordsFromNativeThreadsAttachAndDetachEach() {
        HostHooks.deliverFromWorkers(HostHooks.FIRMWARE, bytes("worker"), 4, 50);
        assertEquals(200, host.seen.size());
        Set<Thread> threads = ConcurrentHashMap.newKeySet();
        for (Seen s : host.seen) {
            assertEquals("worker", s.text());
            assertNotEquals(Thread.currentThread(), s.thread());
            threads.add(s.thread());
        }
        // Attached per record: every attachment is gone once its record is done.
        assertEquals(200, threads.size());
        for (Thread t : threads) assertFalse(t.isAlive(), t.getName());
    }

    @Test
    @Order(6)
    void throwingCallbackIsClearedAndNextRecordArrives() {
        host.throwNext = true;
        HostHooks.deliver(HostHooks.FIRMWARE, bytes("first"), 5);
        HostHooks.deliver(HostHooks.FIRMWARE, bytes("second"), 6);
        host.throwNext = true;
        HostHooks.deliverFromWorkers(HostHooks.FIRMWARE, bytes("third"), 1, 2);
        assertEquals(List.of("first", "second", "third", "third"),
                host.seen.stream().map(Seen::text).toList());
    }

    @Test
    @Order(7)
    void searchStartedByAnotherObjectReportsToHost() {
        assertEquals(0, HostHooks.bindSearchMethod(bystander));
        HostHooks.deliver(HostHooks.SEARCH, bytes("<VORN_DEV/>"), 11);
        HostHooks.deliverFromWorkers(HostHooks.SEARCH, bytes("<VORN_DEV/>"), 2, 1);
        assertEquals(3, host.seen.size());
        for (Seen s : host.seen) assertEquals("search", s.callback());
        assertTrue(bystander.seen.isEmpty());
    }

    @Test
    @Order(8)
    void searchFromObjectWithoutCallbackFails() {
        assertEquals(-1, HostHooks.bindSearchMethod(new Object()));
        assertEquals(-1, HostHooks.bindSearchMethod(null));
    }

    @Test
    @Order(9)
    void informationTextGoesToHostOnCallingThread() {
        HostHooks.deliverOnCaller(bytes("Model VX-8"));
        HostHooks.deliverOnCaller(new byte[0]);
        assertEquals(List.of(new Seen("info", "Model VX-8", Thread.currentThread())), host.seen);
    }

    @Test
    @Order(10)
    void secondInitializeKeepsHostAndRegistries() {
        long[] before = HostHooks.registries();
        assertEquals(0, bystander.dll_initialize());
        assertArrayEquals(before, HostHooks.registries());
        HostHooks.deliver(HostHooks.FIRMWARE, bytes("still host"), 10);
        assertEquals(1, host.seen.size());
        assertSame(Thread.currentThread(), host.seen.get(0).thread());
        assertTrue(bystander.seen.isEmpty());
        assertEquals(0, host.dll_finished());
        assertEquals(0, host.dll_finished());
        assertEquals(-1, host.dll_finished());
    }
}
