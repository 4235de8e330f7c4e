package com.vorn.swlink;

import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Why a call failed, in one line that names the cause and what to do, with
 * the exit status of its kind. It is read from the status and from the
 * library's own lines of that call (libcurl's error number, the ARP step's
 * error), since the status alone folds many causes into -1.
 */
final class Cause {
    final int exit;
    final String message;

    Cause(int exit, String message) {
        this.exit = exit;
        this.message = message;
    }

    /** What the tool knows of the call beyond its status. */
    static final class Call {
        final String command;
        final String device;
        int port = 443;
        String user;
        int timeout;
        /** The local file of a file command, as the user named it. */
        String file;
        /** Where the library's lines are kept, for causes that they alone can tell. */
        String log;
        /** How long the call took, in ms; 0 when not measured. */
        long elapsedMs;
        /** The MAC given with --mac (12 digits), and the one the host's ARP table held then; null when none. */
        String givenMac;
        String neighbourMac;
        /** No ARP pin was asked for: the device is reached through a gateway. */
        boolean noPin;
        /** The MAC that the call pins (12 hex digits). */
        String pinnedMac;

        Call(String command, String device) {
            this.command = command;
            this.device = device;
        }
    }

    private static final Pattern CURL = Pattern.compile("^curl error (\\d+)$");
    private static final Pattern ARP_STEP = Pattern.compile("^\\[set arp table string\\] returns -1\\. Last error = (\\d+)$");

    /** libcurl's own names for the errors that devices cause. */
    private static final Map<Integer, String> CURL_TEXT = Map.ofEntries(
        Map.entry(1, "unsupported protocol"), Map.entry(3, "URL using bad/illegal format"),
        Map.entry(6, "couldn't resolve host name"), Map.entry(7, "couldn't connect to server"),
        Map.entry(16, "error in the HTTP2 framing layer"), Map.entry(18, "transferred a partial file"),
        Map.entry(26, "failed to read the upload"), Map.entry(27, "out of memory"), Map.entry(28, "timeout was reached"),
        Map.entry(35, "SSL connect error"), Map.entry(43, "a libcurl function was given a bad argument"),
        Map.entry(52, "server returned nothing"), Map.entry(55, "failed sending data to the peer"),
        Map.entry(56, "failure when receiving data from the peer"), Map.entry(58, "problem with the local SSL certificate"),
        Map.entry(60, "SSL peer certificate or SSH remote key was not OK"),
        Map.entry(77, "problem with the SSL CA cert (path? access rights?)"),
        Map.entry(90, "SSL public key does not match pinned public key"));

    /** The system's texts for the error numbers that the library's lines carry. */
    private static final Map<Integer, String> ERRNO = Map.ofEntries(
        Map.entry(1, "Operation not permitted"), Map.entry(2, "No such file or directory"),
        Map.entry(12, "Cannot allocate memory"), Map.entry(13, "Permission denied"), Map.entry(17, "File exists"),
        Map.entry(19, "No such device"), Map.entry(22, "Invalid argument"), Map.entry(95, "Operation not supported"),
        Map.entry(99, "Cannot assign requested address"), Map.entry(101, "Network is unreachable"),
        Map.entry(105, "No buffer space available"));

    static String errnoText(int errno) {
        return ERRNO.getOrDefault(errno, "error " + errno);
    }

    /** The last "curl error N" of the call, or null. */
    static Integer curlError(List<String> lines) {
        Integer found = null;
        for (String l : lines) {
            Matcher m = CURL.matcher(l.trim());
            if (m.matches()) found = Integer.valueOf(m.group(1));
        }
        return found;
    }

    /** A note about the ARP step of the call, when the kernel refused it; null otherwise. */
    static String arpNote(Call call, List<String> lines) {
        if (call.noPin) return null;
        for (String l : lines) {
            Matcher m = ARP_STEP.matcher(l.trim());
            if (!m.matches()) continue;
            int errno = Integer.parseInt(m.group(1));
            if (errno == 0) return null; // an interface that no host interface owns: nothing was pinned, quietly
            return "the ARP pin of " + call.device + " was not made (" + errnoText(errno) + ")"
                + (errno == 1 ? ": changing the ARP table needs CAP_NET_ADMIN (root)" : "")
                + "; the command ran without it";
        }
        return null;
    }

    /** The library's line for a sweep that the system allowed no ICMP socket: it says why and how to allow one. */
    private static final String NOTHING_PROBED = "Nothing probed: ";

    /** A sweep that returned 0 without probing anything, because no ICMP socket was allowed. */
    static boolean nothingProbed(List<String> lines) {
        return lines.stream().anyMatch(l -> l.startsWith(NOTHING_PROBED));
    }

    /** The library gives every connection this many seconds to be made, whatever the call's timeout. */
    static final int CONNECT_LIMIT_S = 5;

    /** What to check after no connection or no answer: a --mac that is not the device's takes the place of {@code usual}. */
    private static String macAdvice(Call call, String usual) {
        if (call.givenMac == null) return usual;
        String given = Mac.display(call.givenMac);
        if (call.neighbourMac != null && !call.neighbourMac.equalsIgnoreCase(call.givenMac))
            return ": --mac " + given + " is not the MAC that the host's ARP table held for " + call.device + " ("
                + Mac.display(call.neighbourMac) + "), and the address was pinned to it for the command";
        return usual + ", and that --mac " + given + " is the device's: the address was pinned to it for the command";
    }

    static Cause of(Call call, int status, List<String> lines) {
        String dev = call.device;
        for (String l : lines)
            if (l.startsWith(NOTHING_PROBED)) return new Cause(Exit.NOT_PERMITTED, l);
        Integer curl = curlError(lines);
        String trust = "swlink trust show " + dev + (call.port != 443 ? " --port " + call.port : "");
        if (curl != null && (curl == 60 || curl == 51))
            return new Cause(Exit.CERTIFICATE, "the device's certificate is not trusted (curl error " + curl
                + "): see what it presents and why with `" + trust + "`");
        if (curl != null && curl == 35)
            return new Cause(Exit.FAILED, "the TLS handshake with " + dev + " failed (curl error 35): a device that"
                + " speaks only TLS 1.0 or 1.1, or signs with SHA-1, needs a pin with the legacy setting; see what it"
                + " offers with `" + trust + "`");
        if (curl != null && curl == 90)
            return new Cause(Exit.CERTIFICATE, "the device's key is not the one pinned for it (curl error 90):"
                + " see what it presents with `" + trust + "`");
        if (curl != null && curl == 77)
            return new Cause(Exit.CERTIFICATE, "the trusted certificates could not be read (curl error 77)");
        if (status == -51 || (curl != null && curl == 7))
            return new Cause(Exit.UNREACHABLE, "no connection to " + dev + " port " + call.port
                + " (refused or unreachable): check the address and --port");
        if (status == -50 || (curl != null && curl == 28)) {
            // Each exchange is given the whole timeout, so one that ended well before it was the connection's
            // own limit: a longer --timeout cannot help.
            if (call.timeout > CONNECT_LIMIT_S && call.elapsedMs > 0 && call.elapsedMs < call.timeout * 1000L - 500)
                return new Cause(Exit.UNREACHABLE, "no TCP connection to " + dev + " port " + call.port + " within "
                    + CONNECT_LIMIT_S + " s (each connection is given " + CONNECT_LIMIT_S + " s, whatever --timeout"
                    + " says)" + macAdvice(call, ": check that the device is on and at that address"));
            String advice = ": try a longer --timeout";
            return new Cause(Exit.UNREACHABLE, "no answer from " + dev + " within "
                + (call.timeout > 0 ? call.timeout + " s" : "the timeout") + macAdvice(call, advice));
        }
        if (curl != null && curl == 6)
            return new Cause(Exit.UNREACHABLE, "cannot resolve " + dev + " (curl error 6): give its address");
        if (curl != null && (curl == 52 || curl == 55 || curl == 56))
            return new Cause(Exit.UNREACHABLE, "the connection to " + dev + " broke (curl error " + curl + ", "
                + CURL_TEXT.get(curl) + ")");
        if (curl != null)
            return new Cause(Exit.FAILED, "the HTTPS exchange with " + dev + " failed: curl error " + curl
                + (CURL_TEXT.containsKey(curl) ? " (" + CURL_TEXT.get(curl) + ")" : ""));
        if (status == -4)
            return new Cause(Exit.AUTH, "the device refused the login" + (call.user != null ? " of " + call.user : "")
                + ": check the user name and password");
        if (status == -40 && call.file != null)
            return new Cause(Exit.LOCAL_FILE, call.file + ": cannot be opened or created");
        if (status == -41 && call.file != null && call.command.startsWith("config import"))
            return new Cause(Exit.LOCAL_FILE, call.file + ": larger than the 1 MiB that an import may send");
        if (status == -70 || status == -80 || status == -81)
            return new Cause(Exit.USAGE, StatusText.of(status));
        if (status == -32)
            return new Cause(Exit.FAILED, dev + " sent an empty answer");
        if (status <= -1025 && status >= -1151)
            return new Cause(Exit.FAILED, "the device rejected the configuration (its result " + (-1024 - status) + ")");
        if (status <= -2049 && status >= -2175)
            return new Cause(Exit.FAILED, "the device rejected the account command (its result " + (-2048 - status) + ")");
        if (status == -1 && lines.stream().anyMatch(l -> l.startsWith("Select error! Errno=")))
            return new Cause(Exit.FAILED, "no interface to send the probe from");
        if (status == -1 && lines.stream().anyMatch(l -> l.startsWith("UDP broadcast search failed. Errno=")))
            return new Cause(Exit.FAILED, "the broadcast probe could not be sent");
        if (status == -1)
            return new Cause(Exit.FAILED, "the command failed and the library named no cause"
                + (call.log != null ? "; its lines are in " + call.log : ""));
        if (status >= -128 && status <= 127 && !StatusText.isShared(status))
            return new Cause(Exit.FAILED, "the device answered with its result " + status);
        return new Cause(Exit.FAILED, StatusText.of(status));
    }
}
