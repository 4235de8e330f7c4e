package com.vorn.swlink;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.io.File;

/**
 * The one handler of this process: loads libswlink64.so (the path in
 * swlink.library, else the system's library path), starts it, and stops it
 * when the tool ends.
 */
final class NativeLibrary implements AutoCloseable {
    final NewVornCommandHandler handler = new NewVornCommandHandler();

    /** Thrown when the library cannot be loaded or started. */
    static final class Unavailable extends Exception {
        private static final long serialVersionUID = 1L;

        Unavailable(String message) {
            super(message);
        }
    }

    NativeLibrary(NewVornCommandHandler.Listener listener) throws Unavailable {
        String path = System.getProperty("swlink.library", System.getenv("SWLINK_LIBRARY"));
        try {
            if (path != null && !path.isEmpty()) NewVornCommandHandler.load(new File(path).getAbsolutePath());
            else System.loadLibrary("swlink64");
        } catch (UnsatisfiedLinkError e) {
            throw new Unavailable("cannot load the native library "
                + (path != null ? path : "swlink64") + ": " + e.getMessage());
        }
        handler.setListener(listener);
        int rc = handler.dll_initialize();
        if (rc != 0) throw new Unavailable("the native library did not start: " + StatusText.describe(rc));
    }

    @Override
    public void close() {
        handler.dll_finished();
    }
}
