package com.vorn.swlink;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

/** Streams a firmware image to a device, showing the upload's progress on stderr. */
@Command(name = "firmware", mixinStandardHelpOptions = true,
    description = {"Upgrade a device's firmware with IMAGE.",
        "Progress (bytes sent, rate, time left, then the device saving the image) is drawn on stderr when it is a"
            + " terminal, and written there as lines with --progress otherwise."})
final class FirmwareCommand extends SingleDevice {
    @Parameters(index = "1", paramLabel = "IMAGE", description = "Firmware image file; - reads standard input.")
    String image;

    @Option(names = "--force", description = "Send an empty image too.")
    boolean force;

    @Option(names = "--progress", description = "Show progress on stderr also when it is not a terminal.")
    boolean progress;

    private LocalFile local;
    private long size;
    private long started;

    int defaultTimeout() {
        return 300;
    }

    void prepare() {
        if (image.equals("-") && "-".equals(login.passwordFile))
            throw new picocli.CommandLine.ParameterException(target.command.commandLine(),
                "the password and the image cannot both come from standard input");
        local = LocalFile.input(image, 0, force, "give --force to send an empty image");
        size = local.path.toFile().length();
    }

    String fileName() {
        return image;
    }

    int call(NewVornCommandHandler h, String password) {
        Options.Target t = target;
        Tool tool = Swlink.tool();
        ProgressView view = new ProgressView(tool.out, size, progress);
        tool.onProgress = view::record;
        tool.onInterrupt = () -> {
            view.end();
            tool.out.fail(name(), t.device, Exit.FAILED, stoppedText(view.sentPercent()), null);
        };
        started = System.nanoTime();
        try {
            return h.dll_firmware_upgrade(t.device, t.port, t.mac, t.iface, login.user, password, local.forLibrary(),
                t.timeout(defaultTimeout()));
        } finally {
            tool.onInterrupt = null;
            tool.onProgress = r -> {};
            view.end();
        }
    }

    /** What a stopped upload leaves: the device holds part of the image at most, or saves the whole of it. */
    String stoppedText(int percent) {
        if (percent < 0)
            return "the upgrade was stopped before any of the image was sent: the device keeps its firmware";
        if (percent < 100)
            return "the upload was stopped at " + percent + "% of " + ProgressView.bytes(size) + ": the device received"
                + " part of the image at most, so it has no whole image to install; check with `swlink info "
                + target.device + "` and run the upgrade again";
        return "the upgrade was stopped after the whole image was sent, while the device saved it: it may install"
            + " it or keep its firmware; check with `swlink info " + target.device + "` once it answers, before"
            + " running the upgrade again";
    }

    @Override
    String done(Tool tool, int status) {
        double seconds = (System.nanoTime() - started) / 1e9;
        return "the device accepted the image (" + ProgressView.bytes(size) + " in " + String.format("%.1f s", seconds)
            + ", " + ProgressView.bytes((long) (size / Math.max(seconds, 0.001))) + "/s)";
    }

    @Override
    void cleanup() {
        if (local != null) local.close();
    }

    /**
     * Turns progress records into a line redrawn on a terminal's stderr, as
     * curl and wget draw theirs, or a line per phase and ten points with
     * --progress elsewhere; JSON lines on stderr with --json. The records
     * carry a percentage only, so bytes, rate and time left come from the
     * image's size and the time since the upload started.
     */
    static final class ProgressView {
        private final Term term;
        private final Out out;
        private final long size;
        private final boolean drawn;
        private final boolean lines;
        private final long start = System.nanoTime();
        private FirmwareProgress last;
        private FirmwareProgress lastLine;
        private long savingSince;
        private boolean any;

        ProgressView(Out out, long size, boolean asked) {
            this.term = out.term;
            this.out = out;
            this.size = size;
            boolean show = !out.quiet && (term.errTty || asked);
            this.drawn = show && term.errTty && !out.json;
            this.lines = show && !drawn;
        }

        /** The last percentage the device reported, or -1 before any record. */
        synchronized int sentPercent() {
            return last == null ? -1 : Math.max(0, Math.min(100, last.percent));
        }

        synchronized void record(byte[] record) {
            FirmwareProgress p;
            try {
                p = FirmwareProgress.parse(record);
            } catch (XmlRecord.BadRecord e) {
                out.note("skipped an unreadable progress record: " + e.getMessage());
                return;
            }
            long now = System.nanoTime();
            if (p.percent >= 100 && savingSince == 0) savingSince = now;
            last = p;
            if (out.json) {
                if (lines) term.err.println(p.toJson());
                return;
            }
            if (drawn) {
                term.live(p.gauge() + " " + text(p, now));
                any = true;
            } else if (lines && p.worthALine(lastLine)) {
                term.err.println(text(p, now));
                lastLine = p;
            }
        }

        /** " 42%  2.5 MB of 6.0 MB  1.2 MB/s  0:03 left  Uploading", or the device saving once all is sent. */
        String text(FirmwareProgress p, long now) {
            int pct = Math.max(0, Math.min(100, p.percent));
            long sent = size * pct / 100;
            double elapsed = Math.max((now - start) / 1e9, 0.001);
            String head = String.format("%3d%%  %s of %s", pct, bytes(sent), bytes(size));
            if (pct >= 100)
                return head + "  sent in " + clock(elapsed - (now - savingSince) / 1e9) + "  "
                    + DeviceTable.printable(p.phase) + " on the device " + clock((now - savingSince) / 1e9);
            double rate = sent / elapsed;
            String left = rate > 0 ? clock((size - sent) / rate) + " left" : "--:-- left";
            return head + "  " + bytes((long) rate) + "/s  " + left + "  " + DeviceTable.printable(p.phase);
        }

        /** The last state stays on screen, so the result line starts below it. */
        synchronized void end() {
            if (any) {
                term.endLive();
                if (last != null) term.err.println(last.gauge() + " " + text(last, System.nanoTime()));
            }
        }

        static String clock(double seconds) {
            long s = Math.max(0, Math.round(seconds));
            return s >= 3600 ? String.format("%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60)
                : String.format("%d:%02d", s / 60, s % 60);
        }

        static String bytes(long n) {
            if (n < 1000) return n + " B";
            if (n < 1000_000) return String.format("%.1f kB", n / 1e3);
            if (n < 1000_000_000) return String.format("%.1f MB", n / 1e6);
            return String.format("%.2f GB", n / 1e9);
        }
    }
}
