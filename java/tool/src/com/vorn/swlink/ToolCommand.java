package com.vorn.swlink;

import java.util.concurrent.Callable;
import picocli.CommandLine.Mixin;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Spec;

/** A leaf command: runs against the process's Tool and returns the exit status. */
abstract class ToolCommand implements Callable<Integer> {
    @Mixin
    Options.Common common;

    @Spec
    CommandSpec leaf;

    abstract int run(Tool tool) throws Exception;

    /** The --timeout of a command on one device, in seconds, when none is given. */
    int defaultTimeout() {
        return 10;
    }

    /** The command's name in its output lines ("config export"). */
    String name() {
        String q = leaf.qualifiedName(" ");
        return q.startsWith("swlink ") ? q.substring(7) : q;
    }

    @Override
    public Integer call() throws Exception {
        Tool tool = Swlink.tool();
        Options.Common top = ((Swlink) leaf.root().userObject()).common;
        tool.configure(common.json || top.json, common.quiet || top.quiet, common.verbose.length + top.verbose.length);
        return run(tool);
    }
}
