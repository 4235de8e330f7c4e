package com.vorn.swlink;

import java.util.concurrent.Callable;
import picocli.CommandLine.Mixin;

/** A leaf command: runs against the process's Tool and returns the exit status. */
abstract class ToolCommand implements Callable<Integer> {
    @Mixin
    Options.Common common;

    abstract int run(Tool tool) throws Exception;

    @Override
    public Integer call() throws Exception {
        return run(Swlink.tool());
    }
}
