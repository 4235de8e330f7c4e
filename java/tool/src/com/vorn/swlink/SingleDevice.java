package com.vorn.swlink;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import picocli.CommandLine.Mixin;

/** A command on one device that logs in: target, login, one native call, one result. */
abstract class SingleDevice extends ToolCommand {
    @Mixin
    Options.Target target;

    @Mixin
    Options.Login login;

    abstract int call(NewVornCommandHandler h, String password) throws Exception;

    /** Checks the command's own arguments and local files, before the device is contacted. */
    void prepare() {}

    /** The command's local file, as the user named it, for its causes. */
    String fileName() {
        return null;
    }

    /** After a good call: what is left to do (a file to hand over), and what the result line says (null: none). */
    String done(Tool tool, int status) throws Exception {
        return "success";
    }

    /** Runs after the password is known and before the command's own call (network reads the device's settings). */
    void beforeCall(Tool tool) throws Exception {}

    /** Temporary files and sinks go, whatever happened. */
    void cleanup() {}

    @Override
    int run(Tool tool) throws Exception {
        try {
            prepare();
            target.resolve();
            String password = login.password(target.device);
            beforeCall(tool);
            Cause.Call c = target.call(name(), defaultTimeout());
            c.user = login.user;
            c.file = fileName();
            Tool.Outcome o = tool.pinned(c, h -> call(h, password));
            if (o.status != 0) return Result.report(tool, c, o.status, o.lines);
            String what = done(tool, o.status);
            return what == null ? Exit.OK : Result.report(tool, c, o.status, o.lines, true, what);
        } finally {
            cleanup();
        }
    }
}
