package com.vorn.swlink;

import java.io.PrintWriter;
import java.util.Arrays;
import java.util.List;
import picocli.CommandLine;
import picocli.CommandLine.Command;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.ParameterException;

/** swlink: the command-line face of the native network library. */
@Command(name = "swlink", mixinStandardHelpOptions = true, version = "swlink 0.1.0",
    description = {"Find and manage network devices through libswlink64.",
        "The library's diagnostic lines and libcurl's trace are kept in a log of the user's own, mode 0600, with"
            + " one older generation beside it; -v shows them on stderr, -vv adds libcurl's trace. The log is the"
            + " first of:",
        "  $SWLINK_LOG",
        "  $XDG_STATE_HOME/swlink/swlink.log",
        "  ~/.local/state/swlink/swlink.log",
        "  $XDG_RUNTIME_DIR/swlink/swlink.log"},
    subcommands = {DiscoveryCommands.Discover.class, DiscoveryCommands.Sweep.class, DiscoveryCommands.Info.class,
        ManagementCommands.Verify.class, ManagementCommands.Passwd.class, ManagementCommands.Account.class,
        ManagementCommands.Network.class, ManagementCommands.Register.class, FileCommands.Config.class,
        FirmwareCommand.class, FileCommands.Logs.class, ArpCommand.class, ManagementCommands.Locate.class,
        TrustCommand.class,
        HelpCommand.class})
public final class Swlink extends Group {
    private static Tool tool;

    @Mixin
    Options.Common common;

    static Tool tool() {
        return tool;
    }

    /** The command line with the user's streams, the exit table in every help, and one-line errors. */
    static CommandLine commandLine(Term term) {
        if (tool == null || tool.term != term) tool = new Tool(term);
        CommandLine cl = new CommandLine(new Swlink());
        cl.setOut(new PrintWriter(term.out, true));
        cl.setErr(new PrintWriter(term.err, true));
        exitTable(cl);
        cl.setParameterExceptionHandler(Swlink::usageError);
        cl.setExecutionExceptionHandler((e, line, parsed) -> {
            Out out = tool.out;
            String command = commandName(line);
            if (e instanceof Exit.Failure)
                return out.fail(command, ((Exit.Failure) e).device, ((Exit.Failure) e).status, e.getMessage(), null);
            String message = e.getMessage() != null ? e.getMessage() : e.toString();
            out.fail(command, null, Exit.FAILED, message, null);
            if (!(e instanceof NativeLibrary.Unavailable)) e.printStackTrace(System.err);
            return Exit.FAILED;
        });
        return cl;
    }

    private static void exitTable(CommandLine cl) {
        cl.getCommandSpec().usageMessage().exitCodeListHeading("%nExit status:%n").exitCodeList(Exit.table());
        // --version answers the same on every command.
        cl.getCommandSpec().version(Swlink.class.getAnnotation(Command.class).version());
        Object command = cl.getCommandSpec().userObject();
        // A command on one device has its own --timeout default, which its help shows.
        if (command instanceof ToolCommand && cl.getCommandSpec().mixins().containsKey("target")) {
            String seconds = String.valueOf(((ToolCommand) command).defaultTimeout());
            cl.setDefaultValueProvider(arg -> arg.isOption() && ((CommandLine.Model.OptionSpec) arg).longestName()
                .equals("--timeout") ? seconds : null);
        }
        for (CommandLine sub : cl.getSubcommands().values()) exitTable(sub);
    }

    static String commandName(CommandLine line) {
        String q = line.getCommandSpec().qualifiedName(" ");
        return q.equals("swlink") ? null : q.substring("swlink ".length());
    }

    /** A usage error: one line and where the help is, exit 2. */
    private static int usageError(ParameterException ex, String[] args) {
        CommandLine line = ex.getCommandLine();
        List<String> before = Arrays.asList(args);
        int dashes = before.indexOf("--");
        if (dashes >= 0) before = before.subList(0, dashes);
        boolean json = before.contains("--json");
        String message = ex.getMessage().replace('\n', ' ').replace('\r', ' ').trim();
        String command = commandName(line);
        String help = line.getCommandSpec().qualifiedName(" ") + " --help";
        Term term = tool.term;
        if (json) {
            term.out.println(new JsonLine("error").put("command", command).put("device", (String) null).put("exit", Exit.USAGE)
                .put("message", message).put("help", help));
        } else {
            term.err.println("swlink: " + (command != null ? command + ": " : "") + message);
            term.err.println("swlink: try '" + help + "' for more information");
        }
        return Exit.USAGE;
    }

    public static void main(String[] args) {
        String park = System.getProperty("swlink.park");
        if (park != null && args.length == 0) {
            WarmRun.park(java.nio.file.Path.of(park), Integer.getInteger("swlink.park_idle", 30));
            return;
        }
        Term term = Term.fromLauncher();
        System.exit(run(term, commandLine(term), args));
    }

    /** Runs one command of cl (made on term) and returns its exit status; the process ends after it. */
    static int run(Term term, CommandLine cl, String[] args) {
        Tool t = tool;
        Thread hook = new Thread(() -> {
            Secret.restoreTerminal();
            t.atExit();
        }, "swlink-exit");
        Runtime.getRuntime().addShutdownHook(hook);
        PinRecords.clearGone(term, term.err);
        int status;
        try {
            status = cl.execute(args);
        } finally {
            t.close();
        }
        term.out.flush();
        term.err.flush();
        t.exitStatus = status;
        return status;
    }
}
