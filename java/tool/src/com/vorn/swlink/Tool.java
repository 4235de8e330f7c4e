package com.vorn.swlink;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.util.List;
import java.util.function.Consumer;

/**
 * What every command shares in one run of the tool: the user's streams, the
 * output conventions, the library's lines of this run, and the native
 * library, which is loaded on the first command that needs it. The
 * callbacks go to whichever sink the running command installed.
 */
final class Tool implements NewVornCommandHandler.Listener, AutoCloseable {
    final Term term;
    final LibraryLog log;
    Out out;
    private NativeLibrary library;
    /** The ARP pin the running call holds: undone at exit if the call never ends. */
    private volatile UnpinAtExit pinned;
    volatile Consumer<byte[]> onDevice = r -> {};
    volatile Consumer<byte[]> onProgress = r -> {};
    volatile Consumer<byte[]> onInfo = r -> {};
    /** What the running command says when it is stopped (^C): a sweep's results so far. */
    volatile Runnable onInterrupt;

    Tool(Term term) {
        this.term = term;
        this.log = new LibraryLog(term);
        this.out = new Out(term, false, false, 0);
    }

    /** The run's output settings, from the options of the top command and of the running one. */
    void configure(boolean json, boolean quiet, int verbose) {
        out = new Out(term, json, quiet, verbose);
        log.verbose(verbose);
    }

    NewVornCommandHandler handler() throws NativeLibrary.Unavailable {
        if (library == null) library = new NativeLibrary(this);
        return library.handler;
    }

    /** One native call. */
    interface NativeCall {
        int run(NewVornCommandHandler h) throws Exception;
    }

    /** A call's status and the library's lines that it wrote. */
    static final class Outcome {
        final int status;
        final List<String> lines;

        Outcome(int status, List<String> lines) {
            this.status = status;
            this.lines = lines;
        }
    }

    /** Runs {@code call} and collects its lines. */
    Outcome call(NativeCall call) throws Exception {
        NewVornCommandHandler h = handler();
        int mark = log.mark();
        int status = call.run(h);
        return new Outcome(status, log.since(mark));
    }

    /**
     * Runs a call that pins {@code device}'s MAC in the ARP table while it
     * runs. If the tool is stopped meanwhile (Ctrl-C), the library never
     * reaches its own clear of the pin, so the exit hook does it instead,
     * from the administrator's entries noted here. A pin that the kernel
     * refused is said.
     */
    Outcome pinned(Cause.Call what, NativeCall call) throws Exception {
        handler();
        // A device reached through a gateway gets no pin: nothing to note, record or undo.
        UnpinAtExit pin = what.noPin ? null : UnpinAtExit.note(what.device, what.pinnedMac);
        boolean recorded = pin != null && PinRecords.write(term, what.device, what.pinnedMac, pin.noted());
        pinned = pin;
        Outcome o;
        long start = System.nanoTime();
        try {
            o = call(call);
        } finally {
            pinned = null;
            if (recorded) PinRecords.remove(term);
            what.elapsedMs = Math.max(1, (System.nanoTime() - start) / 1000000);
        }
        String note = Cause.arpNote(what, o.lines);
        if (note != null) out.note(note);
        return o;
    }

    /** At exit, also on SIGINT and SIGTERM: a pin left by a call that never ended, then the log. */
    void atExit() {
        UnpinAtExit pin = pinned;
        if (pin != null && pin.run(term.err)) PinRecords.remove(term);
        Runnable said = onInterrupt;
        onInterrupt = null;
        if (said != null) {
            try {
                said.run();
            } catch (RuntimeException e) {
                term.err.println("swlink: the results so far could not be shown: " + e);
            }
            term.out.flush();
        }
        Integer status = exitStatus;
        log.merge(status != null ? "--- swlink: exit " + status
            : "--- swlink: stopped by a signal before the command ended (exit 130 after ^C, 143 after kill)");
    }

    /** The run's exit status once the command returned; null while it runs. */
    volatile Integer exitStatus;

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
