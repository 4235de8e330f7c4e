package com.vorn.swlink;

import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Spec;

/** A command that only holds subcommands: run alone, it asks for one. */
abstract class Group implements Runnable {
    @Spec
    CommandSpec command;

    @Override
    public void run() {
        throw new ParameterException(command.commandLine(), "give one of the subcommands: "
            + String.join(", ", command.subcommands().keySet()));
    }
}
