package swltest;

/** Test-only natives of libswlink64_hooks.so (a copy of the library plus hooks). */
final class HostHooks {
    private HostHooks() {}

    static final int FIRMWARE = 0, SEARCH = 1;

    static native void refuseSocketsStart(boolean refuse);

    static native int socketsStartCount();

    static native String urlScheme();

    /** Identities of the upload-source and firmware-device registries (0: none). */
    static native long[] registries();

    /** deliver_to_host of the first count bytes, on this Java thread. */
    static native void deliver(int which, byte[] record, int count);

    /** deliver_to_host of the whole record from native threads, joined before returning. */
    static native void deliverFromWorkers(int which, byte[] record, int threads, int perThread);

    static native void deliverOnCaller(byte[] text);

    static native int bindSearchMethod(Object caller);

    /** The UTF-8 text that the path holder makes of path in a buffer of size bytes. */
    static native byte[] convertPath(String path, int size);

    /** The UTF-8 bytes the text holder makes of a string argument; null when null or refused. */
    static native byte[] javaText(String text);

    /** Texts 0 .. count-1 of the array as the glue reads them, joined by '|' ("<null>" when missing). */
    static native String arrayTexts(String[] array, int count);
}
