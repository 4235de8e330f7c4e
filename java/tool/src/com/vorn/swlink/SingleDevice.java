package com.vorn.swlink;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import picocli.CommandLine.Mixin;

/** A command on one device that logs in: target, login, one native call, one result. */
abstract class SingleDevice extends ToolCommand {
    @Mixin
    Options.Target target;

    @Mixin
    Options.Login login;

    /** The command's name in its result line. */
    abstract String name();

    abstract int call(NewVornCommandHandler h, String password) throws Exception;

    /** Reads the command's own secrets and checks its arguments, before the library is touched. */
    void prepare() {}

    int defaultTimeout() {
        return 10;
    }

    @Override
    int run(Tool tool) throws Exception {
        String password = login.password();
        prepare();
        target.resolve();
        int rc = tool.pinned(target.device, h -> call(h, password));
        return Result.report(tool, common.json, name(), target.device, rc);
    }
}
