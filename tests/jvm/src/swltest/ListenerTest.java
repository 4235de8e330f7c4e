package swltest;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import org.junit.jupiter.api.Test;

/** A host that uses the handler class as it is and registers a listener. */
class ListenerTest {
    @Test
    void recordsReachTheRegisteredListener() {
        NativeLibrary.load();
        List<String> seen = new CopyOnWriteArrayList<>();
        NewVornCommandHandler handler = new NewVornCommandHandler();
        handler.setListener(new NewVornCommandHandler.Listener() {
            @Override
            public void onFirmwareProgress(byte[] record) {
                seen.add("firmware " + new String(record, StandardCharsets.UTF_8));
            }

            @Override
            public void onDeviceFound(byte[] record) {
                seen.add("found " + new String(record, StandardCharsets.UTF_8));
            }

            @Override
            public void onDeviceInfo(byte[] text) {
                seen.add("info " + new String(text, StandardCharsets.UTF_8));
            }
        });
        assertEquals(0, handler.dll_initialize());
        byte[] record = "r".getBytes(StandardCharsets.UTF_8);
        HostHooks.deliverFromWorkers(HostHooks.FIRMWARE, record, 1, 1);
        assertEquals(0, HostHooks.bindSearchMethod(handler));
        HostHooks.deliverFromWorkers(HostHooks.SEARCH, record, 1, 1);
        HostHooks.deliverOnCaller(record);
        assertEquals(List.of("firmware r", "found r", "info r"), seen);
        assertEquals(0, handler.dll_finished());
    }
}
