package com.vorn.swlink;

/** How a command's status reaches the user: one line, or one JSON object with --json. */
final class Result {
    private Result() {}

    /** Prints the outcome and returns the exit status: 0 on success, 1 otherwise. */
    static int report(Tool tool, boolean json, String command, String device, int code, boolean ok) {
        Term t = tool.term;
        if (json) {
            StringBuilder b = new StringBuilder("{\"event\":\"result\",\"command\":");
            Json.string(b, command).append(",\"device\":");
            Json.string(b, device == null ? "" : device).append(",\"status\":").append(code).append(",\"meaning\":");
            Json.string(b, meaning(code, ok)).append(",\"ok\":").append(ok).append('}');
            t.out.println(b);
        } else {
            String line = command + (device == null ? "" : " " + device) + ": " + code + " (" + meaning(code, ok) + ")";
            (ok ? t.out : t.err).println(line);
            if (!ok && t.log != null) t.err.println("  the library's diagnostic lines are in " + t.log);
        }
        return ok ? 0 : 1;
    }

    static int report(Tool tool, boolean json, String command, String device, int code) {
        return report(tool, json, command, device, code, code == 0);
    }

    /** A positive count (the information query) is a success of its own. */
    private static String meaning(int code, boolean ok) {
        return ok && code > 0 ? "success, " + code + " bytes" : StatusText.of(code);
    }
}
