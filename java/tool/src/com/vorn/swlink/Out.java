package com.vorn.swlink;

/**
 * The output conventions of one run: data and --json lines on stdout; notes,
 * errors, live counts and progress on stderr (errors as JSON lines on stdout
 * with --json, so that one stream holds the whole answer); -q keeps only
 * errors and the data that a command exists to print.
 */
final class Out {
    final Term term;
    final boolean json;
    final boolean quiet;
    final int verbose;

    Out(Term term, boolean json, boolean quiet, int verbose) {
        this.term = term;
        this.json = json;
        this.quiet = quiet;
        this.verbose = verbose;
    }

    /** The data that a command exists to print: a table, an information text, a file sent to "-". */
    void data(String text) {
        term.out.print(text);
        term.out.flush();
    }

    void line(JsonLine line) {
        term.out.println(line);
    }

    /** Something the user should know that is not the answer: stderr, never with -q. */
    void note(String text) {
        if (!quiet) term.err.println("swlink: " + text);
    }

    /** What the tool decided on its own, shown with -v on stderr. */
    void verbose(String text) {
        if (verbose > 0) term.err.println(text);
    }

    /** A success, with what the command did; exit 0. */
    int ok(String command, String device, String what, int status) {
        if (json) {
            if (!quiet)
                line(new JsonLine("result").put("command", command).put("device", device).put("status", status)
                    .put("exit", Exit.OK).put("message", what));
        } else if (!quiet) {
            term.out.println(command + (device == null ? "" : " " + device) + ": " + what);
        }
        return Exit.OK;
    }

    /** A failure in one line that names its cause; returns the exit status. */
    int fail(String command, String device, int exit, String message, Integer status) {
        if (json) {
            JsonLine l = new JsonLine("error").put("command", command).put("device", device).put("exit", exit);
            if (status != null) l.put("status", status);
            line(l.put("message", message));
        } else {
            term.err.println("swlink: " + (command == null ? "" : command + (device == null ? "" : " " + device) + ": ")
                + message + (status != null && status != 0 ? " (status " + status + ")" : ""));
        }
        return exit;
    }
}
