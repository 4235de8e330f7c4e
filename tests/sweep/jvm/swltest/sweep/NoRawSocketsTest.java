package swltest.sweep;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import org.junit.jupiter.api.Test;
import swltest.NativeLibrary;

/** Run without CAP_NET_RAW in a site's host namespace: nothing is probed. */
class NoRawSocketsTest {
    static final class Host extends NewVornCommandHandler {
        final List<byte[]> found = new CopyOnWriteArrayList<>();

        @Override
        public void bcast_search_callback(byte[] record) {
            found.add(record);
        }
    }

    @Test
    void rangeAndListReturnZeroAndReportNothing() {
        NativeLibrary.load();
        Host host = new Host();
        assertEquals(0, host.dll_initialize());
        String hostIp = System.getenv("SWL_SITE_HOST_IP");
        assertEquals(0, host.dll_unicast_search("127.0.0.1", "127.0.0.3", 443, 0, 1000));
        assertEquals(0, host.dll_unicast_search_by_list(new String[] {"127.0.0.1", hostIp}, 443, 1000));
        assertTrue(host.found.isEmpty());
        assertEquals(0, host.dll_finished());
    }
}
