package com.vorn.swlink;

import java.io.PrintWriter;
import picocli.CommandLine;
import picocli.CommandLine.Command;

/** swlink: the command-line face of the native network library. */
@Command(name = "swlink", mixinStandardHelpOptions = true, version = "swlink 0.1.0",
    description = {"Find and manage network devices through libswlink64.",
        "The library's diagnostic lines and libcurl's trace go to a log file ($SWLINK_LOG, default"
            + " ~/.local/state/swlink/swlink.log); --verbose shows them instead.",
        "Exit status: 0 on success, 1 when the library reports a failure, 2 for a usage error."},
    subcommands = {DiscoveryCommands.Discover.class, DiscoveryCommands.Sweep.class, DiscoveryCommands.Info.class,
        ManagementCommands.Verify.class, ManagementCommands.Passwd.class, ManagementCommands.Account.class,
        ManagementCommands.Network.class, ManagementCommands.Register.class, FileCommands.Config.class,
        FirmwareCommand.class, FileCommands.Logs.class, ArpCommand.class, ManagementCommands.Locate.class,
        TrustCommand.class,
        CommandLine.HelpCommand.class})
public final class Swlink extends Group {
    private static Tool tool;

    static Tool tool() {
        return tool;
    }

    /** The command line with the user's streams and one-line errors. */
    static CommandLine commandLine(Term term) {
        CommandLine cl = new CommandLine(new Swlink());
        cl.setOut(new PrintWriter(term.out, true));
        cl.setErr(new PrintWriter(term.err, true));
        cl.setExecutionExceptionHandler((e, line, parsed) -> {
            String message = e.getMessage() != null ? e.getMessage() : e.toString();
            line.getErr().println("swlink: " + message);
            if (!(e instanceof NativeLibrary.Unavailable) && term.log != null) e.printStackTrace(System.err);
            return 1;
        });
        return cl;
    }

    public static void main(String[] args) {
        Term term = Term.fromLauncher();
        int status;
        try (Tool t = new Tool(term)) {
            tool = t;
            status = commandLine(term).execute(args);
        }
        term.out.flush();
        term.err.flush();
        System.exit(status);
    }
}
