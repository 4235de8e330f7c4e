package com.vorn.swlink;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Parameters;

/** The file commands: configuration export and imports, debug logs. The firmware upgrade has its own. */
final class FileCommands {
    private FileCommands() {}

    /** A command that receives a file (FILE, or - for standard output). */
    abstract static class Receive extends SingleDevice {
        @Parameters(index = "1", paramLabel = "FILE", description = "File to write, only once the whole reply is"
            + " checked; - writes to standard output.")
        String file;

        LocalFile local;

        void prepare() {
            if (file.equals("-") && (common.json || Swlink.tool().out.json))
                throw new ParameterException(target.command.commandLine(), "- cannot be used with --json");
            local = LocalFile.output(file);
        }

        String fileName() {
            return file;
        }

        @Override
        String done(Tool tool, int status) throws Exception {
            local.deliver(tool.out);
            if (!local.isStream()) return "written to " + file;
            // Standard output holds the data alone.
            tool.out.note(name() + " " + target.device + ": written to standard output");
            return null;
        }

        @Override
        void cleanup() {
            if (local != null) local.close();
        }
    }

    /** A command that sends a file (FILE, or - for standard input). */
    abstract static class Send extends SingleDevice {
        @Parameters(index = "1", paramLabel = "FILE", description = "File to send; - reads standard input.")
        String file;

        LocalFile local;

        abstract long limit();

        /** Whether an empty file may be sent without --force. */
        boolean emptyOk() {
            return true;
        }

        boolean force() {
            return false;
        }

        void prepare() {
            if (file.equals("-") && "-".equals(login.passwordFile))
                throw new ParameterException(target.command.commandLine(),
                    "the password and the file cannot both come from standard input");
            local = LocalFile.input(file, limit(), emptyOk() || force(),
                "an empty configuration would erase the device's; give --force to send it");
        }

        String fileName() {
            return file;
        }

        @Override
        void cleanup() {
            if (local != null) local.close();
        }
    }

    @Command(name = "config", mixinStandardHelpOptions = true, description = "Export or import a device's configuration.",
        subcommands = {Config.Export.class, Config.Import.class, Config.Partial.class})
    static final class Config extends Group {
        @Command(name = "export", mixinStandardHelpOptions = true, description = "Save a device's configuration to FILE.")
        static final class Export extends Receive {
            @Option(names = "--selector", defaultValue = "1", paramLabel = "N",
                description = "Export selector byte sent to the device (default: ${DEFAULT-VALUE}).")
            int selector;

            int call(NewVornCommandHandler h, String password) {
                Options.Target t = target;
                return h.dll_config_export(t.device, t.port, t.mac, t.iface, login.user, password, local.forLibrary(),
                    (byte) selector, t.timeout(defaultTimeout()));
            }
        }

        @Command(name = "import", mixinStandardHelpOptions = true,
            description = {"Send FILE (at most 1 MiB) as the device's whole configuration.",
                "An empty FILE is refused unless --force is given: the device would be left with no configuration."})
        static final class Import extends Send {
            @Option(names = "--force", description = "Send an empty file too.")
            boolean force;

            long limit() {
                return 1048576;
            }

            @Override
            boolean emptyOk() {
                return false;
            }

            @Override
            boolean force() {
                return force;
            }

            int call(NewVornCommandHandler h, String password) {
                Options.Target t = target;
                return h.dll_config_import(t.device, t.port, t.mac, "", t.iface, login.user, password,
                    local.forLibrary(), t.timeout(defaultTimeout()));
            }
        }

        @Command(name = "partial", mixinStandardHelpOptions = true,
            description = "Send the text of FILE (at most 10240 bytes) as a partial configuration.")
        static final class Partial extends Send {
            long limit() {
                return 10240;
            }

            int call(NewVornCommandHandler h, String password) {
                Options.Target t = target;
                return h.dll_partial_config_import(t.device, t.port, t.mac, "", t.iface, login.user, password,
                    local.forLibrary(), t.timeout(defaultTimeout()));
            }
        }
    }

    @Command(name = "logs", mixinStandardHelpOptions = true, description = "Save a device's debug logs to FILE.")
    static final class Logs extends Receive {
        int defaultTimeout() {
            return 60;
        }

        int call(NewVornCommandHandler h, String password) {
            Options.Target t = target;
            return h.dll_get_debug_logs(t.device, t.port, t.mac, t.iface, login.user, password, local.forLibrary(),
                t.timeout(defaultTimeout()));
        }
    }
}
