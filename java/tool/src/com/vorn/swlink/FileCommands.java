package com.vorn.swlink;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.nio.file.Path;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

/** The file commands: configuration export and imports, debug logs. The firmware upgrade has its own. */
final class FileCommands {
    private FileCommands() {}

    @Command(name = "config", mixinStandardHelpOptions = true, description = "Export or import a device's configuration.",
        subcommands = {Config.Export.class, Config.Import.class, Config.Partial.class})
    static final class Config extends Group {
        @Command(name = "export", mixinStandardHelpOptions = true, description = "Save a device's configuration to FILE.")
        static final class Export extends SingleDevice {
            @Parameters(index = "1", paramLabel = "FILE", description = "File to write (only after the whole reply is checked).")
            Path file;

            @Option(names = "--selector", defaultValue = "1", paramLabel = "N",
                description = "Export selector byte sent to the device (default: ${DEFAULT-VALUE}).")
            int selector;

            String name() {
                return "config export";
            }

            int call(NewVornCommandHandler h, String password) {
                Options.Target t = target;
                return h.dll_config_export(t.device, t.port, t.mac, t.iface, login.user, password, Options.path(file),
                    (byte) selector, t.timeout(defaultTimeout()));
            }
        }

        @Command(name = "import", mixinStandardHelpOptions = true,
            description = "Send FILE (at most 1 MiB) as the device's whole configuration.")
        static final class Import extends SingleDevice {
            @Parameters(index = "1", paramLabel = "FILE", description = "Configuration file to send.")
            Path file;

            String name() {
                return "config import";
            }

            int call(NewVornCommandHandler h, String password) {
                Options.Target t = target;
                return h.dll_config_import(t.device, t.port, t.mac, "", t.iface, login.user, password,
                    Options.path(file), t.timeout(defaultTimeout()));
            }
        }

        @Command(name = "partial", mixinStandardHelpOptions = true,
            description = "Send the text of FILE (at most 10240 bytes) as a partial configuration.")
        static final class Partial extends SingleDevice {
            @Parameters(index = "1", paramLabel = "FILE", description = "Partial configuration text to send.")
            Path file;

            String name() {
                return "config partial";
            }

            int call(NewVornCommandHandler h, String password) {
                Options.Target t = target;
                return h.dll_partial_config_import(t.device, t.port, t.mac, "", t.iface, login.user, password,
                    Options.path(file), t.timeout(defaultTimeout()));
            }
        }
    }

    @Command(name = "logs", mixinStandardHelpOptions = true, description = "Save a device's debug logs to FILE.")
    static final class Logs extends SingleDevice {
        @Parameters(index = "1", paramLabel = "FILE", description = "File to write.")
        Path file;

        String name() {
            return "logs";
        }

        int defaultTimeout() {
            return 60;
        }

        int call(NewVornCommandHandler h, String password) {
            Options.Target t = target;
            return h.dll_get_debug_logs(t.device, t.port, t.mac, t.iface, login.user, password, Options.path(file),
                t.timeout(defaultTimeout()));
        }
    }
}
