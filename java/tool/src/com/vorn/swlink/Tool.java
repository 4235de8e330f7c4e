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

    @Override
    public void onDeviceFound(byte[] record) {
        onDevice.accept(record);
    }

    @Override
    public void onFirmwareProgress(byte[] record) {
        onProgress.accept(record);
    }

    @Override
    public void onDeviceInfo(byte[] text) {
        onInfo.accept(text);
    }

    @Override
    public void close() {
        if (library != null) library.close();
    }
}
