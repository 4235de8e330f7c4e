package com.vorn.swlink;

import java.util.LinkedHashMap;
import java.util.Map;

/** The tool's exit statuses: one per kind of cause, so a script can tell them apart. */
final class Exit {
    private Exit() {}

    static final int OK = 0;
    static final int FAILED = 1;
    static final int USAGE = 2;
    static final int AUTH = 3;
    static final int UNREACHABLE = 4;
    static final int CERTIFICATE = 5;
    static final int LOCAL_FILE = 6;
    static final int NOT_PERMITTED = 7;

    /** The table shown by --help and the man page, in picocli's "key:text" form. */
    static Map<String, String> table() {
        Map<String, String> t = new LinkedHashMap<>();
        t.put("0", "success");
        t.put("1", "the device refused or failed, or nothing changed");
        t.put("2", "usage error");
        t.put("3", "authentication refused");
        t.put("4", "the device is unreachable or timed out");
        t.put("5", "the device's certificate is not trusted");
        t.put("6", "a local file cannot be used");
        t.put("7", "not permitted (a privilege is missing)");
        return t;
    }

    /** A failure found by the tool itself: its exit status and the one line that says why. */
    static final class Failure extends RuntimeException {
        private static final long serialVersionUID = 1L;
        final int status;
        /** The device that the line is about, or null. */
        final String device;

        Failure(int status, String message) {
            this(status, null, message);
        }

        Failure(int status, String device, String message) {
            super(message);
            this.status = status;
            this.device = device;
        }
    }
}
