package com.vorn.swlink;

import java.util.List;

/** How a native call's status reaches the user: success, or its cause read from the call's own lines. */
final class Result {
    private Result() {}

    /** Prints the outcome of {@code call} and returns the exit status. */
    static int report(Tool tool, Cause.Call call, int status, List<String> lines, boolean ok, String what) {
        if (ok) return tool.out.ok(call.command, call.device, what, status);
        call.log = tool.term.log;
        Cause c = Cause.of(call, status, lines);
        return tool.out.fail(call.command, call.device, c.exit, c.message, status);
    }

    static int report(Tool tool, Cause.Call call, int status, List<String> lines) {
        return report(tool, call, status, lines, status == 0, "success");
    }
}
