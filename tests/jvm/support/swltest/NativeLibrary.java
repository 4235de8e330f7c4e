package swltest;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;

/** Loads the library under test, named by the swl.library property, once. */
public final class NativeLibrary {
    private static boolean loaded;

    private NativeLibrary() {}

    public static synchronized void load() {
        if (loaded) return;
        String path = System.getProperty("swl.library");
        if (path == null) throw new IllegalStateException("swl.library is not set");
        NewVornCommandHandler.load(path);
        loaded = true;
    }
}
