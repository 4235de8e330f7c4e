package com.vorn.swlink;

import java.util.ArrayList;
import java.util.List;
import picocli.CommandLine;
import picocli.CommandLine.Command;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Parameters;
import picocli.CommandLine.Spec;

/** `swlink help [COMMAND...]`: the help of any command, subcommands too (help config export). */
@Command(name = "help", helpCommand = true, description = "Show the help of swlink or of COMMAND (config export).")
final class HelpCommand implements Runnable, CommandLine.IHelpCommandInitializable2 {
    @Spec
    CommandSpec self;

    @Parameters(paramLabel = "COMMAND", arity = "0..*", description = "The command, and its subcommand.")
    List<String> names = new ArrayList<>();

    private CommandLine.Help.ColorScheme colors;
    private java.io.PrintWriter out;

    @Override
    public void init(CommandLine helpCommandLine, CommandLine.Help.ColorScheme colorScheme, java.io.PrintWriter out,
            java.io.PrintWriter err) {
        this.colors = colorScheme;
        this.out = out;
    }

    @Override
    public void run() {
        CommandLine at = self.commandLine().getParent();
        for (String n : names) {
            CommandLine next = at.getSubcommands().get(n);
            if (next == null)
                throw new ParameterException(self.commandLine(), "unknown command: " + String.join(" ", names));
            at = next;
        }
        at.usage(out, colors);
    }
}
