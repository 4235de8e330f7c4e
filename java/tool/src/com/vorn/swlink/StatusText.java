package com.vorn.swlink;

import java.util.Map;

/** The meaning of every status code that the library returns. */
public final class StatusText {
    private StatusText() {}

    private static final Map<Integer, String> SHARED = Map.ofEntries(
        Map.entry(0, "success"),
        Map.entry(-1, "general failure: a libcurl error, an undecodable reply, a missing element or callback,"
            + " or a failed start or send"),
        Map.entry(-4, "the device refused the login"),
        Map.entry(-10, "the response is not a message, or is shorter than its reply element says;"
            + " or a handshake reply without a session id"),
        Map.entry(-11, "the response is longer than its reply element says"),
        Map.entry(-21, "the reply does not carry the request's session id"),
        Map.entry(-30, "the reply is not of the request's kind"),
        Map.entry(-31, "the session id of the handshake reply is not 16 bytes long"),
        Map.entry(-32, "the response body is empty"),
        Map.entry(-40, "no request could be built, or a file is missing or cannot be opened or created"),
        Map.entry(-41, "a size limit is exceeded (import file above 1 MiB, exported configuration above"
            + " 10 MiB, debug logs above 50 MiB, information text above its buffer)"),
        Map.entry(-50, "the transfer exceeded its timeout"),
        Map.entry(-51, "no connection to the device could be made"),
        Map.entry(-70, "an account text is longer than 16 characters"),
        Map.entry(-80, "account attribute 1 is neither 1 nor 2"),
        Map.entry(-81, "account attribute 2 is neither 1 nor 2"));

    /** The meaning of {@code code}; codes outside every range say so. */
    public static String of(int code) {
        String shared = SHARED.get(code);
        if (shared != null) return shared;
        if (code <= -1025 && code >= -1151)
            return "the device rejected the configuration import with result " + (-1024 - code);
        if (code <= -2049 && code >= -2175)
            return "the device rejected the account command with result " + (-2048 - code);
        if (code >= -128 && code <= 127) return "the device's own result " + code;
        return "unknown status";
    }

    /** A code that the library makes itself, not a device's result passed on. */
    static boolean isShared(int code) {
        return SHARED.containsKey(code);
    }

    /** "CODE (meaning)", the form in which the tool prints a status. */
    public static String describe(int code) {
        return code + " (" + of(code) + ")";
    }
}
