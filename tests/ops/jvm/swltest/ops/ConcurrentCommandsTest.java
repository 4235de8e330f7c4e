package swltest.ops;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import swltest.NativeLibrary;
import swltest.ops.Site.Device;

/**
 * One Java thread per device of the site, all started at once, each running
 * every management method against its own device. Every device answers its
 * network request with its own index (a fault), so a result that reached the
 * wrong thread shows; the device states show that each command landed where
 * it was sent.
 */
class ConcurrentCommandsTest {
    static final NewVornCommandHandler h = new NewVornCommandHandler();
    static List<Device> devices;

    @BeforeAll
    static void start() throws Exception {
        NativeLibrary.load();
        assertEquals(0, h.dll_initialize());
        devices = Site.devices();
        for (Device d : devices) {
            d.reset();
            d.fault("network:result=" + d.index());
        }
    }

    /** The sequence of one thread: each step's name and status, in order. */
    static List<String> workload(Device d) {
        String ip = d.ip(), mac = d.mac(), hif = d.hostIp(), u = Site.USER, p = Site.PASSWORD;
        int port = Site.PORT, i = d.index();
        String account = "u" + i, first = "p" + i, second = "q" + i;
        List<String> got = new ArrayList<>();
        got.add("verify " + h.dll_verify_password(ip, port, mac, hif, u, p, 10));
        got.add("add " + h.dll_add_account(ip, port, mac, hif, u, p, account, first, 1, (byte) (1 + i % 2), 10));
        got.add("verify_new " + h.dll_verify_password(ip, port, mac, hif, account, first, 10));
        got.add("register " + h.dll_register_session(ip, port, mac, hif, u, p, 1000 + i, 10));
        got.add("network " + h.dll_modify_network(ip, port, mac, hif, u, p, (byte) i, "10.9." + i + ".1",
            "255.255.0.0", "10.9.0.254", "", "", 10));
        got.add("change " + h.dll_change_password(ip, port, mac, hif, u, p, account, second, 10));
        got.add("verify_changed " + h.dll_verify_password(ip, port, mac, hif, account, second, 10));
        got.add("modify " + h.dll_modify_account(ip, port, mac, hif, u, p, account, first, 2, (byte) 2, 10));
        got.add("verify_modified " + h.dll_verify_password(ip, port, mac, hif, account, first, 10));
        got.add("remove " + h.dll_remove_account(ip, port, mac, hif, u, p, account, 10));
        got.add("verify_removed " + h.dll_verify_password(ip, port, mac, hif, account, first, 10));
        return got;
    }

    static List<String> expected(Device d) {
        return List.of("verify 0", "add 0", "verify_new 0", "register 0", "network " + d.index(), "change 0",
            "verify_changed 0", "modify 0", "verify_modified 0", "remove 0", "verify_removed -4");
    }

    @Test
    void everyThreadGetsItsOwnResults() throws Exception {
        assertTrue(devices.size() >= 50, "the site has " + devices.size() + " devices");
        CountDownLatch go = new CountDownLatch(1);
        List<List<String>> results = Collections.synchronizedList(new ArrayList<>());
        List<Thread> threads = new ArrayList<>();
        for (Device d : devices) {
            Thread t = new Thread(() -> {
                try {
                    go.await();
                } catch (InterruptedException e) {
                    return;
                }
                List<String> got = new ArrayList<>(workload(d));
                got.add(0, "device " + d.index());
                results.add(got);
            });
            t.start();
            threads.add(t);
        }
        go.countDown();
        for (Thread t : threads) t.join(TimeUnit.SECONDS.toMillis(90));
        assertEquals(devices.size(), results.size(), "threads that finished");
        for (List<String> got : results) {
            Device d = devices.get(Integer.parseInt(got.get(0).substring(7)) - 1);
            assertEquals(expected(d), got.subList(1, got.size()), "device " + d.index());
            String state = d.state();
            assertTrue(state.contains("\"registered\":" + (1000 + d.index()) + ","), state);
            assertTrue(state.contains("\"ip\":\"10.9." + d.index() + ".1\""), state);
            assertTrue(state.contains("\"ipflag\":" + d.index() + "}"), state);
        }
    }
}
