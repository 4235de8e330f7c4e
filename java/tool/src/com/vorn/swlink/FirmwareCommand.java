package com.vorn.swlink;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.nio.file.Path;
import picocli.CommandLine.Command;
import picocli.CommandLine.Parameters;

/** Streams a firmware image to a device, drawing its progress records as a bar. */
@Command(name = "firmware", mixinStandardHelpOptions = true,
    description = "Upgrade a device's firmware with IMAGE, showing the upload's progress.")
final class FirmwareCommand extends SingleDevice {
    @Parameters(index = "1", paramLabel = "IMAGE", description = "Firmware image file.")
    Path image;

    String name() {
        return "firmware";
    }

    int defaultTimeout() {
        return 300;
    }

    int call(NewVornCommandHandler h, String password) {
        Options.Target t = target;
        ProgressView view = new ProgressView(Swlink.tool().term, common.json);
        Swlink.tool().onProgress = view::record;
        try {
            return h.dll_firmware_upgrade(t.device, t.port, t.mac, t.iface, login.user, password, Options.path(image),
                t.timeout(defaultTimeout()));
        } finally {
            Swlink.tool().onProgress = r -> {};
            view.end();
        }
    }

    /** Turns progress records into a bar on a terminal, a line per step elsewhere, or JSON lines. */
    static final class ProgressView {
        private final Term term;
        private final boolean json;
        private FirmwareProgress lastLine;
        private boolean drawn;

        ProgressView(Term term, boolean json) {
            this.term = term;
            this.json = json;
        }

        synchronized void record(byte[] record) {
            FirmwareProgress p;
            try {
                p = FirmwareProgress.parse(record);
            } catch (XmlRecord.BadRecord e) {
                term.err.println("swlink: skipped an unreadable progress record: " + e.getMessage());
                return;
            }
            if (json) {
                term.out.println(p.toJson());
            } else if (term.tty) {
                term.live(p.bar());
                drawn = true;
            } else if (p.worthALine(lastLine)) {
                term.out.println(p.line());
                lastLine = p;
            }
        }

        /** Leaves the last bar on screen, so the result line starts below it. */
        synchronized void end() {
            if (drawn) term.out.println();
        }
    }
}
