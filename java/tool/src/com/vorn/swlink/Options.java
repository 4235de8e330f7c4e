package com.vorn.swlink;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Spec;
import picocli.CommandLine.Model.CommandSpec;

/** The option groups that several commands share. */
final class Options {
    private Options() {}

    /** Output options of every command. */
    static final class Common {
        @Option(names = "--json", description = "Write JSON lines instead of text.")
        boolean json;

        // Read by the launcher, which then leaves the library's output on the terminal.
        @Option(names = {"-v", "--verbose"},
            description = "Show the library's diagnostic lines and libcurl's trace instead of logging them.")
        boolean verbose;
    }

    /** One device and how to reach it. */
    static final class Target {
        @Spec(Spec.Target.MIXEE)
        CommandSpec command;

        @Parameters(index = "0", paramLabel = "DEVICE", description = "Device address (dotted IPv4).")
        String device;

        @Option(names = "--port", defaultValue = "443", description = "Command port of the device (default: ${DEFAULT-VALUE}).")
        int port;

        @Option(names = "--mac", paramLabel = "MAC",
            description = "Device MAC (12 hex digits, separators allowed), pinned in the ARP table during the"
                + " command; default: the host's ARP entry for the device.")
        String mac;

        @Option(names = "--iface", paramLabel = "ADDR",
            description = "Address of the host interface that reaches the device; default: the route's source address.")
        String iface;

        @Option(names = "--timeout", paramLabel = "SECONDS", description = "Timeout in seconds.")
        Integer timeout;

        int timeout(int fallback) {
            return timeout != null ? timeout : fallback;
        }

        /** Fills the MAC and interface defaults; a device whose MAC stays unknown is refused. */
        void resolve() {
            if (iface == null) iface = Neighbour.localAddressFor(device, port);
            if (iface == null)
                throw new ParameterException(command.commandLine(), "no route to " + device + "; give --iface");
            if (mac != null) {
                mac = normalMac(mac);
                if (mac == null)
                    throw new ParameterException(command.commandLine(),
                        "--mac takes 12 hexadecimal digits (separators : - . allowed)");
            }
            if (mac == null) mac = Neighbour.macOf(device, port);
            // An empty MAC would pin the device to 00:00:00:00:00:00 for the command.
            if (mac == null)
                throw new ParameterException(command.commandLine(), "the MAC of " + device + " is not known; give --mac");
        }
    }

    /** The account that the command logs in with. */
    static final class Login {
        @Spec(Spec.Target.MIXEE)
        CommandSpec command;

        @Option(names = {"-u", "--user"}, defaultValue = "${env:SWLINK_USER:-admin}",
            description = "Login user (default: $SWLINK_USER or admin).")
        String user;

        @Option(names = {"-p", "--password"}, defaultValue = "${env:SWLINK_PASSWORD}",
            description = "Login password (default: $SWLINK_PASSWORD).")
        String password;

        @Option(names = "--password-file", paramLabel = "FILE", description = "Read the login password from the first line of FILE.")
        Path passwordFile;

        String password() {
            return secret(command, password, passwordFile, "--password, --password-file or SWLINK_PASSWORD");
        }
    }

    /** A secret given directly or as the first line of a file. */
    static String secret(CommandSpec command, String value, Path file, String how) {
        if (file != null) {
            try {
                String text = Files.readString(file, StandardCharsets.UTF_8);
                int end = text.indexOf('\n');
                return end < 0 ? text : text.substring(0, end);
            } catch (IOException e) {
                throw new ParameterException(command.commandLine(), "cannot read " + file + ": " + e.getMessage());
            }
        }
        if (value == null) throw new ParameterException(command.commandLine(), "no password: give " + how);
        return value;
    }

    /** A file path as the library should get it: absolute, since it knows no working folder of ours. */
    static String path(Path p) {
        return p.toAbsolutePath().normalize().toString();
    }

    /**
     * A MAC text as the library keys it: 12 upper-case hexadecimal digits. The
     * library reads digits in pairs and fills what is missing with zeros, so a
     * mistyped MAC would be pinned wrong for the whole command; null when the
     * text is not six bytes.
     */
    static String normalMac(String text) {
        String digits = text.replaceAll("[:.\\-]", "").toUpperCase(java.util.Locale.ROOT);
        return digits.matches("[0-9A-F]{12}") ? digits : null;
    }
}
