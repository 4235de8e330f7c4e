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
        @Option(names = "--json", description = "Write JSON lines, each starting with \"type\" and \"schema\""
            + " members; errors too.")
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

        @Option(names = "--timeout", paramLabel = "SECONDS",
            description = "Seconds that each exchange with the device may take, 1 to " + TIMEOUT_MAX
                + " (default: ${DEFAULT-VALUE} s); the connection itself is given at most 5 s.")
        Integer timeout;

        /** The MAC that the host's neighbour table held for the device when --mac was given, else null. */
        String neighbourMac;

        /** Whether the device is reached through a gateway: no ARP pin, no MAC. */
        boolean routed;

        int timeout(int fallback) {
            return timeout != null ? timeout : fallback;
        }

        /** What the causes of a failed call need to know of the target. */
        Cause.Call call(String name, int fallbackTimeout) {
            Cause.Call c = new Cause.Call(name, device);
            c.port = port;
            c.timeout = timeout(fallbackTimeout);
            c.noPin = routed;
            c.pinnedMac = mac;
            if (!routed && macGiven) {
                c.givenMac = mac;
                c.neighbourMac = neighbourMac;
            }
            return c;
        }

        private boolean macGiven;

        /**
         * Fills the MAC and interface defaults. A device on one of the host's
         * own subnets needs its MAC for the ARP pin, and one whose MAC stays
         * unknown is refused; a device reached through a gateway gets no pin:
         * the interface 0.0.0.0, which the library takes as no pin and no
         * clear, and no MAC.
         */
        void resolve() {
            checkAddress(command, device, port);
            if (timeout != null && (timeout < 1 || timeout > TIMEOUT_MAX))
                throw new ParameterException(command.commandLine(), "--timeout takes 1 to " + TIMEOUT_MAX + " seconds");
            if (mac != null) {
                byte[] b = Mac.parse(mac);
                if (b == null)
                    throw new ParameterException(command.commandLine(),
                        "--mac " + mac + ": not a MAC address (six bytes, such as 02:5e:00:00:01:01)");
                String why = Mac.notOneDevice(b);
                if (why != null) throw new ParameterException(command.commandLine(), "--mac " + mac + ": " + why);
                mac = Mac.digits(b);
                macGiven = true;
            }
            iface = iface != null ? interfaceAddress(command, "--iface", iface) : Neighbour.localAddressFor(device, port);
            if (iface == null)
                throw new Exit.Failure(Exit.UNREACHABLE, device, "no route to " + device + " (No route to host)");
            Out out = Swlink.tool().out;
            if (!Neighbour.onLink(device)) {
                routed = true;
                out.verbose("swlink: " + device + " is reached through a gateway (from " + iface + "): no ARP pin"
                    + (mac != null ? "; --mac is not used" : "") + ", the route as it is");
                iface = NO_PIN;
                mac = "";
                return;
            }
            if (mac != null) {
                neighbourMac = Neighbour.fromArpTable(device);
                return;
            }
            mac = Neighbour.macOf(device, port);
            // An empty MAC would pin the device to 00:00:00:00:00:00 for the command.
            if (mac == null)
                throw new ParameterException(command.commandLine(), "the MAC of " + device + " is not known; give --mac");
        }
    }

    /** The interface address that the library takes as "no ARP pin, no clear". */
    static final String NO_PIN = "0.0.0.0";

    static final int TIMEOUT_MAX = 86400;

    /** A device and its port, refused as usage errors before anything is sent. */
    static void checkAddress(CommandSpec command, String device, int port) {
        if (DeviceRecord.ipv4Value(device) > 0xFFFFFFFFL)
            throw new ParameterException(command.commandLine(), "not a dotted IPv4 address: " + device);
        checkPort(command, "--port", port);
    }

    static void checkPort(CommandSpec command, String option, int port) {
        if (port < 1 || port > 65535)
            throw new ParameterException(command.commandLine(), option + " takes 1 to 65535");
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
                warnIfShared(file);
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

    /** A password file that other users may read or write is said, as ssh says it of a private key. */
    static void warnIfShared(String file) {
        try {
            if (!Files.isRegularFile(Path.of(file))) return;
            java.util.Set<java.nio.file.attribute.PosixFilePermission> p = Files.getPosixFilePermissions(Path.of(file));
            int mode = 0;
            for (java.nio.file.attribute.PosixFilePermission x : p) mode |= 1 << (8 - x.ordinal());
            if ((mode & 077) != 0)
                Swlink.tool().out.note(String.format("%s: other users may read or change this password file (mode %04o);"
                    + " keep it to its owner: chmod 600 %s", file, mode, file));
        } catch (IOException | UnsupportedOperationException e) {
            // Not a POSIX file system, or unreadable: reading it says what is wrong.
        }
    }

    /** A secret given on the command line is said to be visible, once, as database clients say it. */
    static void onCommandLine(String option) {
        Swlink.tool().out.note("a password given with " + option + " is visible to other users in the process list;"
            + " prefer a password file, the environment, or the question on the terminal");
    }

    /**
     * An address that a device is to hold as its own or use as a host's
     * (gateway, name server): never a multicast, reserved or loopback
     * address, nor 0.0.0.0 unless {@code noneOk} (a gateway or name server
     * that is not set).
     */
    static void hostAddress(CommandSpec command, String option, String text, boolean noneOk) {
        if (text == null) return;
        long v = DeviceRecord.ipv4Value(text);
        String why = null;
        if (v == 0 && !noneOk) why = "the unspecified address";
        else if (v == 0) return;
        else if (v >> 24 == 0) why = "in 0.0.0.0/8, which no host holds";
        else if (v >> 24 == 127) why = "a loopback address";
        else if (v >> 28 == 0xE) why = "a multicast address";
        else if (v >> 28 == 0xF) why = "a reserved or broadcast address";
        if (why != null)
            throw new ParameterException(command.commandLine(), option + " " + text + ": " + why + ", not a host's address");
    }

    /** A netmask: its one bits contiguous from the top, as ip takes a prefix, and not 0.0.0.0. */
    static void netmask(CommandSpec command, String option, String text) {
        if (text == null) return;
        long v = DeviceRecord.ipv4Value(text);
        long inverted = ~v & 0xFFFFFFFFL;
        if ((inverted & (inverted + 1)) != 0)
            throw new ParameterException(command.commandLine(), option + " " + text
                + ": not a netmask (its one bits must be contiguous from the left, such as 255.255.255.0)");
        if (v == 0)
            throw new ParameterException(command.commandLine(), option + " " + text + ": a netmask of no bits leaves no subnet");
    }

    /** "network" or "broadcast" when {@code ip} is that address of its subnet under {@code mask}; else null. */
    static String subnetEdge(String ip, String mask) {
        if (ip == null || mask == null) return null;
        long a = DeviceRecord.ipv4Value(ip), m = DeviceRecord.ipv4Value(mask);
        long host = ~m & 0xFFFFFFFFL;
        // A /31 or /32 has no network or broadcast address of its own.
        if (a > 0xFFFFFFFFL || m > 0xFFFFFFFFL || host <= 1) return null;
        if ((a & host) == 0) return "network";
        if ((a & host) == host) return "broadcast";
        return null;
    }

    /** A dotted IPv4 text for an option, refused before anything is sent when it is not one. */
    static String ipv4(CommandSpec command, String option, String text) {
        if (text == null) return null;
        if (DeviceRecord.ipv4Value(text) > 0xFFFFFFFFL)
            throw new ParameterException(command.commandLine(), option + " " + text + ": not a dotted IPv4 address");
        return text;
    }
}
