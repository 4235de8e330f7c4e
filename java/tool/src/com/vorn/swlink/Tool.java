package com.vorn.swlink;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.util.function.Consumer;

/**
 * What every command shares in one run of the tool: the user's streams and
 * the native library, which is loaded on the first command that needs it.
 * The callbacks go to whichever sink the running command installed.
 */
final class Tool implements NewVornCommandHandler.Listener, AutoCloseable {
    final Term term;
    private NativeLibrary library;
    volatile Consumer<byte[]> onDevice = r -> {};
    volatile Consumer<byte[]> onProgress = r -> {};
    volatile Consumer<byte[]> onInfo = r -> {};

    Tool(Term term) {
        this.term = term;
    }

    NewVornCommandHandler handler() throws NativeLibrary.Unavailable {
        if (library == null) library = new NativeLibrary(this);
        return library.handler;
    }

    /** A native call on one device, which pins the device's MAC in the ARP table while it runs. */
    interface PinnedCall {
        int run(NewVornCommandHandler h) throws Exception;
    }

    /**
     * Runs {@code call}; if the tool is stopped meanwhile (Ctrl-C), the
     * library never reaches its own removal of the pin, so a shutdown hook
     * removes every ARP entry for the device instead.
     */
    int pinned(String device, PinnedCall call) throws Exception {
        NewVornCommandHandler h = handler();
        Thread unpin = new Thread(() -> h.dll_delete_arp_table(device), "swlink-unpin");
        Runtime.getRuntime().addShutdownHook(unpin);
        try {
            return call.run(h);
        } finally {
            try {
                Runtime.getRuntime().removeShutdownHook(unpin);
            } catch (IllegalStateException e) {
                // Already shutting down: the hook runs.
            }
        }
    }

    @Override
    public void onDeviceFound(byte[] record) {
        deliver(onDevice, record);
    }

    @Override
    public void onFirmwareProgress(byte[] record) {
        deliver(onProgress, record);
    }

    @Override
    public void onDeviceInfo(byte[] text) {
        deliver(onInfo, text);
    }

    /** A callback runs inside a native call, often on a native thread: nothing may be thrown back into it. */
    private void deliver(Consumer<byte[]> sink, byte[] record) {
        try {
            sink.accept(record == null ? new byte[0] : record);
        } catch (RuntimeException e) {
            term.err.println("swlink: a record could not be shown: " + e);
        }
    }

    @Override
    public void close() {
        if (library != null) library.close();
    }
}
