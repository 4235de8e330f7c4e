package swltest;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import org.junit.jupiter.api.Test;

/** A process whose host never started the library. */
class FreshStartTest {
    @Test
    void finishedBeforeInitializeFails() {
        NativeLibrary.load();
        NewVornCommandHandler handler = new NewVornCommandHandler();
        assertEquals(-1, handler.dll_finished());
        assertEquals(-1, handler.dll_switch_locate(null, 0, null, null, null, null, 0));
    }
}
