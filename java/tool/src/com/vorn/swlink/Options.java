package com.vorn.swlink;

import java.io.IOException;
import java.net.Inet4Address;
import java.net.InterfaceAddress;
import java.net.NetworkInterface;
import java.net.SocketException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import picocli.CommandLine.Model.CommandSpec;
import picocli.CommandLine.Option;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Parameters;
import picocli.CommandLine.Spec;

/** The option groups that several commands share. */
final class Options {
    private Options() {}

    /** Output options, taken before the command (swlink --json CMD) as well as after it. */
    static final class Common {
        @Option(names = "--json", description = "Write JSON lines, each with a \"type\" member; errors too.")
        boolean json;

        @Option(names = {"-q", "--quiet"}, description = "Print nothing but errors (and the data asked for).")
        boolean quiet;

        @Option(names = {"-v", "--verbose"},
            description = "Show the library's diagnostic lines on stderr; -vv adds libcurl's trace.")
        boolean[] verbose = new boolean[0];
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
            description = "Device MAC (02:5e:00:00:01:01, 02-5E-00-00-01-01, 025e.0000.0101 or 025E00000101),"
                + " pinned in the ARP table during the command; default: the host's ARP entry for the device.")
        String mac;

        @Option(names = "--iface", paramLabel = "IFACE",
            description = "Host interface that reaches the device: a name (eth1), for which its first IPv4 address"
                + " is used, or an address; default: the route's source address.")
        String iface;

        @Option(names = "--timeout", paramLabel = "SECONDS", description = "Timeout in seconds.")
        Integer timeout;

        int timeout(int fallback) {
            return timeout != null ? timeout : fallback;
        }

        /** Fills the MAC and interface defaults; a device whose MAC stays unknown is refused. */
        void resolve() {
            checkAddress(command, device, port);
            iface = iface != null ? interfaceAddress(command, "--iface", iface) : Neighbour.localAddressFor(device, port);
            if (iface == null)
                throw new ParameterException(command.commandLine(), "no route to " + device + "; give --iface");
            if (mac != null) {
                byte[] b = Mac.parse(mac);
                if (b == null)
                    throw new ParameterException(command.commandLine(),
                        "--mac " + mac + ": not a MAC address (six bytes, such as 02:5e:00:00:01:01)");
                mac = Mac.digits(b);
            }
            if (mac == null) mac = Neighbour.macOf(device, port);
            // An empty MAC would pin the device to 00:00:00:00:00:00 for the command.
            if (mac == null)
                throw new ParameterException(command.commandLine(), "the MAC of " + device + " is not known; give --mac");
        }
    }

    /** A device and its port, refused as usage errors before anything is sent. */
    static void checkAddress(CommandSpec command, String device, int port) {
        if (DeviceRecord.ipv4Value(device) > 0xFFFFFFFFL)
            throw new ParameterException(command.commandLine(), "not a dotted IPv4 address: " + device);
        if (port < 1 || port > 65535)
            throw new ParameterException(command.commandLine(), "--port takes 1 to 65535");
    }

    /**
     * An interface named by the user: an address as it is, or an interface
     * name, for which its first IPv4 address is taken.
     */
    static String interfaceAddress(CommandSpec command, String option, String text) {
        if (text.matches("[0-9.]+")) {
            if (DeviceRecord.ipv4Value(text) > 0xFFFFFFFFL)
                throw new ParameterException(command.commandLine(), option + " " + text + ": not a dotted IPv4 address");
            return text;
        }
        try {
            NetworkInterface n = NetworkInterface.getByName(text);
            if (n == null)
                throw new ParameterException(command.commandLine(), option + " " + text + ": no such interface");
            for (InterfaceAddress a : n.getInterfaceAddresses())
                if (a.getAddress() instanceof Inet4Address) return a.getAddress().getHostAddress();
            throw new ParameterException(command.commandLine(), option + " " + text + ": the interface has no IPv4 address");
        } catch (SocketException e) {
            throw new ParameterException(command.commandLine(), option + " " + text + ": " + e.getMessage());
        }
    }

    /** The account that the command logs in with. */
    static final class Login {
        @Spec(Spec.Target.MIXEE)
        CommandSpec command;

        @Option(names = {"-u", "--user"}, defaultValue = "${env:SWLINK_USER:-admin}",
            description = "Login user (default: $SWLINK_USER or admin).")
        String user;

        @Option(names = {"-p", "--password"},
            description = "Login password. Other users can see it in the process list: prefer --password-file,"
                + " $SWLINK_PASSWORD or the question that is asked on a terminal.")
        String password;

        @Option(names = "--password-file", paramLabel = "FILE",
            description = "Read the login password from the first line of FILE; - reads standard input.")
        String passwordFile;

        /** The password: given, from a file, from the environment, or asked without echo on the terminal. */
        String password(String device) {
            if (password != null) onCommandLine("-p/--password");
            String env = System.getenv("SWLINK_PASSWORD");
            return secret(command, password != null ? password : env, passwordFile,
                user + "@" + device + "'s password: ",
                "no password: give --password-file FILE (- for standard input), set SWLINK_PASSWORD, or run on a terminal");
        }
    }

    /**
     * A secret given directly, as the first line of a file ("-": standard
     * input), or asked on the terminal with {@code prompt}.
     */
    static String secret(CommandSpec command, String value, String file, String prompt, String missing) {
        if (file != null) {
            try {
                if (file.equals("-")) return Secret.firstLineOfStdin();
                String text = Files.readString(Path.of(file), StandardCharsets.UTF_8);
                int end = text.indexOf('\n');
                String line = end < 0 ? text : text.substring(0, end);
                return line.endsWith("\r") ? line.substring(0, line.length() - 1) : line;
            } catch (IOException e) {
                throw LocalFile.failure(file, LocalFile.reason(e));
            }
        }
        if (value != null) return value;
        String asked = prompt != null ? Secret.ask(prompt) : null;
        if (asked != null) return asked;
        throw new ParameterException(command.commandLine(), missing);
    }

    /** A secret given on the command line is said to be visible, once, as database clients say it. */
    static void onCommandLine(String option) {
        Swlink.tool().out.note("a password given with " + option + " is visible to other users in the process list;"
            + " prefer a password file, the environment, or the question on the terminal");
    }

    /** A dotted IPv4 text for an option, refused before anything is sent when it is not one. */
    static String ipv4(CommandSpec command, String option, String text) {
        if (text == null) return null;
        if (DeviceRecord.ipv4Value(text) > 0xFFFFFFFFL)
            throw new ParameterException(command.commandLine(), option + " " + text + ": not a dotted IPv4 address");
        return text;
    }
}
