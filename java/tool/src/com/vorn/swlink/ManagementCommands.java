package com.vorn.swlink;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.util.ArrayList;
import java.util.List;
import picocli.CommandLine;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Parameters;

/** The management commands: credentials, password, network settings, session registration, locate. */
final class ManagementCommands {
    private ManagementCommands() {}

    @Command(name = "verify", mixinStandardHelpOptions = true,
        description = "Check the login credentials on a device.")
    static final class Verify extends SingleDevice {
        int call(NewVornCommandHandler h, String password) {
            Options.Target t = target;
            return h.dll_verify_password(t.device, t.port, t.mac, t.iface, login.user, password, t.timeout(defaultTimeout()));
        }

        @Override
        String done(Tool tool, int status) {
            return "the device accepted the login of " + login.user;
        }
    }

    /** A new secret: given, from a file, from the environment, or asked twice on the terminal. */
    static String freshSecret(SingleDevice c, String value, String file, String env, String what, String how) {
        return freshSecret(c, value, file, env, what, how, what);
    }

    static String freshSecret(SingleDevice c, String value, String file, String env, String what, String how,
            String prompt) {
        if (value != null) Options.onCommandLine("the " + what + " option");
        String v = value != null ? value : System.getenv(env);
        if (v != null || file != null || !Secret.canAsk())
            return Options.secret(c.target.command, v, file, null, "no " + what + ": give " + how);
        String first = Secret.ask(prompt + ": ");
        String again = Secret.ask("again: ");
        if (first == null || !first.equals(again))
            throw new ParameterException(c.target.command.commandLine(), "the two " + what + "s differ");
        return first;
    }

    @Command(name = "passwd", mixinStandardHelpOptions = true,
        description = "Change the password of an account on a device. Without --new-password-file or"
            + " $SWLINK_NEW_PASSWORD the new password is asked twice on the terminal.")
    static final class Passwd extends SingleDevice {
        @Option(names = "--account", paramLabel = "NAME", description = "Account to change (default: the login user).")
        String account;

        @Option(names = "--new-password", paramLabel = "PASSWORD",
            description = "The new password; visible in the process list, prefer the file or the question.")
        String newPassword;

        @Option(names = "--new-password-file", paramLabel = "FILE",
            description = "Read the new password from the first line of FILE; - reads standard input.")
        String newPasswordFile;

        private String fresh;

        void prepare() {
            if ("-".equals(newPasswordFile) && "-".equals(login.passwordFile))
                throw new ParameterException(target.command.commandLine(), "only one password can come from standard input");
            String name = account != null ? account : login.user;
            if (name.length() > 16)
                throw new ParameterException(target.command.commandLine(), "an account name has at most 16 characters");
        }

        /** The new password is asked after the current one, as passwd asks them, and names the account. */
        @Override
        void beforeCall(Tool tool) {
            String name = account != null ? account : login.user;
            fresh = freshSecret(this, newPassword, newPasswordFile, "SWLINK_NEW_PASSWORD", "new password",
                "--new-password-file FILE, SWLINK_NEW_PASSWORD, or run on a terminal", "new password of " + name);
            if (fresh.length() > 16)
                throw new ParameterException(target.command.commandLine(), "a password has at most 16 characters");
        }

        int call(NewVornCommandHandler h, String password) {
            Options.Target t = target;
            return h.dll_change_password(t.device, t.port, t.mac, t.iface, login.user, password,
                account != null ? account : login.user, fresh, t.timeout(defaultTimeout()));
        }

        @Override
        String done(Tool tool, int status) {
            return "the password of " + (account != null ? account : login.user) + " is changed";
        }
    }

    /** The settings that a network change sends, by name, in the order of the command. */
    static final List<String> NETWORK_FIELDS = List.of("ip", "netmask", "gateway", "dns1", "dns2", "ipflag");

    @Command(name = "network", mixinStandardHelpOptions = true,
        description = {"Change a device's IPv4 settings: only the fields given change.",
            "The others are sent as the device has them, read from its answer to a broadcast probe from the"
                + " interface that reaches it; when it does not answer, or its answer lacks a field, the command"
                + " refuses. With --all-fields nothing is read: every field must be given, and exactly those are sent."})
    static final class Network extends SingleDevice {
        @Option(names = "--ip", paramLabel = "ADDR", description = "New device address.")
        String ip;

        @Option(names = "--netmask", paramLabel = "MASK", description = "New netmask.")
        String netmask;

        @Option(names = "--gateway", paramLabel = "ADDR", description = "New default gateway.")
        String gateway;

        @Option(names = "--dns1", paramLabel = "ADDR", description = "First name server.")
        String dns1;

        @Option(names = "--dns2", paramLabel = "ADDR", description = "Second name server.")
        String dns2;

        @Option(names = "--ipflag", paramLabel = "N", description = "Address-configuration mode byte, as discovery reports it.")
        Integer ipflag;

        @Option(names = "--all-fields", description = "Send exactly the fields given, without reading the device's"
            + " settings: all six are then needed.")
        boolean allFields;

        @Option(names = "--disc-port", defaultValue = "50000", paramLabel = "PORT",
            description = "Discovery port of the device, for reading its current settings (default: ${DEFAULT-VALUE}).")
        int discPort;

        private final List<String> kept = new ArrayList<>();

        void prepare() {
            if (ip == null && netmask == null && gateway == null && dns1 == null && dns2 == null && ipflag == null)
                throw new ParameterException(target.command.commandLine(),
                    "give at least one of --ip, --netmask, --gateway, --dns1, --dns2, --ipflag");
            ip = Options.ipv4(target.command, "--ip", ip);
            netmask = Options.ipv4(target.command, "--netmask", netmask);
            gateway = Options.ipv4(target.command, "--gateway", gateway);
            dns1 = Options.ipv4(target.command, "--dns1", dns1);
            dns2 = Options.ipv4(target.command, "--dns2", dns2);
            for (String v : new String[] {ip, netmask, gateway, dns1, dns2})
                if ("255.255.255.255".equals(v))
                    throw new ParameterException(target.command.commandLine(), "the library cannot send 255.255.255.255");
            Options.hostAddress(target.command, "--ip", ip, false);
            Options.hostAddress(target.command, "--gateway", gateway, true);
            Options.hostAddress(target.command, "--dns1", dns1, true);
            Options.hostAddress(target.command, "--dns2", dns2, true);
            Options.netmask(target.command, "--netmask", netmask);
            String edge = Options.subnetEdge(ip, netmask);
            if (edge != null)
                throw new ParameterException(target.command.commandLine(), edgeText(edge));
            if (ipflag != null && (ipflag < 0 || ipflag > 255))
                throw new ParameterException(target.command.commandLine(), "--ipflag takes 0 to 255");
            if (allFields) {
                List<String> missing = new ArrayList<>();
                String[] values = {ip, netmask, gateway, dns1, dns2, ipflag == null ? null : ""};
                for (int i = 0; i < values.length; i++)
                    if (values[i] == null) missing.add("--" + NETWORK_FIELDS.get(i));
                if (!missing.isEmpty())
                    throw new ParameterException(target.command.commandLine(), "--all-fields sends every field and"
                        + " reads none from the device: give " + String.join(", ", missing) + " as well");
            }
        }

        /** The device's current settings, from its broadcast answer; refuses when there is none. */
        private void fillFromDevice(Tool tool) throws Exception {
            DeviceRecord current = DiscoveryCommands.findByBroadcast(tool, discPort, target.iface, target.device);
            if (current == null)
                throw new Exit.Failure(Exit.UNREACHABLE, "cannot read the current settings of " + target.device
                    + ": it did not answer a broadcast probe from "
                    + target.iface + " (discovery port " + discPort + "); give every field with --all-fields to send"
                    + " exactly those");
            if (ip == null) { ip = target.device; kept.add("ip"); }
            if (netmask == null) netmask = kept(current, "netmask");
            if (gateway == null) gateway = kept(current, "gateway");
            if (dns1 == null) dns1 = kept(current, "dns1");
            if (dns2 == null) dns2 = kept(current, "dns2");
            if (ipflag == null) {
                String f = current.get("ipflag");
                if (!f.matches("[0-9]{1,3}") || Integer.parseInt(f) > 255) throw unreadable("ipflag", f);
                ipflag = Integer.parseInt(f);
                kept.add("ipflag");
            }
        }

        /** A field sent as the device has it; one that its answer does not hold is never guessed. */
        private String kept(DeviceRecord current, String field) {
            String v = current.get(field);
            if (DeviceRecord.ipv4Value(v) > 0xFFFFFFFFL) throw unreadable(field, v);
            kept.add(field);
            return v;
        }

        private Exit.Failure unreadable(String field, String value) {
            return new Exit.Failure(Exit.FAILED, "cannot read the current " + field + " of " + target.device
                + " (its broadcast answer holds \"" + DeviceTable.printable(value) + "\"): give --" + field);
        }

        int call(NewVornCommandHandler h, String password) {
            Options.Target t = target;
            return h.dll_modify_network(t.device, t.port, t.mac, t.iface, login.user, password,
                (byte) (ipflag == null ? 0 : ipflag.intValue()), orEmpty(ip), orEmpty(netmask), orEmpty(gateway),
                orEmpty(dns1), orEmpty(dns2), t.timeout(defaultTimeout()));
        }

        @Override
        void beforeCall(Tool tool) throws Exception {
            if (!allFields) fillFromDevice(tool);
            // Given alone, a new address or mask must still fit the one the device keeps.
            String edge = Options.subnetEdge(ip, netmask);
            if (edge != null && kept.contains("ip") != kept.contains("netmask"))
                throw new Exit.Failure(Exit.USAGE, edgeText(edge) + "; nothing was sent");
        }

        private String edgeText(String edge) {
            return "--ip " + ip + " is the " + edge + " address of its subnet (netmask " + netmask + "), not a host's";
        }

        private static String orEmpty(String s) {
            return s == null ? "" : s;
        }

        @Override
        String done(Tool tool, int status) {
            List<String> sent = new ArrayList<>(NETWORK_FIELDS);
            sent.removeAll(kept);
            return "changed " + String.join(", ", sent) + (kept.isEmpty() ? "" : "; kept " + String.join(", ", kept));
        }
    }

    @Command(name = "register", mixinStandardHelpOptions = true,
        description = "Hand a 32-bit session value to a device.")
    static final class Register extends SingleDevice {
        @Parameters(index = "1", paramLabel = "VALUE", description = "The session value (signed 32-bit).")
        int value;

        int call(NewVornCommandHandler h, String password) {
            Options.Target t = target;
            return h.dll_register_session(t.device, t.port, t.mac, t.iface, login.user, password, value,
                t.timeout(defaultTimeout()));
        }
    }

    @Command(name = "locate", mixinStandardHelpOptions = true,
        description = "Ask a device to show where it is: the library does not support it.")
    static final class Locate extends ToolCommand {
        @Parameters(index = "0", arity = "0..1", paramLabel = "DEVICE", description = "Device address.")
        String device;

        int run(Tool tool) throws Exception {
            // The library's method sends nothing and answers -1 whatever it is given.
            int rc = tool.handler().dll_switch_locate(device == null ? "" : device, 0, "", "", "", "", 0);
            return tool.out.fail(name(), device, Exit.FAILED,
                "the library does not support locating a device: nothing was sent", rc);
        }
    }

    @Command(name = "account", mixinStandardHelpOptions = true, description = "Manage the accounts of a device.",
        subcommands = {Account.Add.class, Account.Modify.class, Account.Remove.class})
    static final class Account extends Group {
        abstract static class Change extends SingleDevice {
            @Parameters(index = "1", paramLabel = "ACCOUNT", description = "Account name (at most 16 characters).")
            String account;

            @Option(names = "--account-password", paramLabel = "PASSWORD",
                description = "The account's password; visible in the process list, prefer the file or the question.")
            String accountPasswordValue;

            @Option(names = "--account-password-file", paramLabel = "FILE",
                description = "Read the account's password from the first line of FILE; - reads standard input.")
            String accountPasswordFile;

            @Option(names = "--attr1", paramLabel = "N",
                description = "Account attribute 1, 1 or 2 (add: default 1; modify: required).")
            Integer attr1;

            @Option(names = "--attr2", paramLabel = "N",
                description = "Account attribute 2, 1 or 2 (add: default 1; modify: required).")
            Integer attr2;

            private String secret;

            /** Adding needs the account's password; a change without one sends it empty. */
            abstract boolean needsPassword();

            /**
             * The attributes of an account that is created start at 1 when not
             * given. A change sends both attributes whatever it is given, and no
             * method reads an account's current ones, so it needs both.
             */
            abstract boolean attributesRequired();

            void prepare() {
                CommandLine cl = target.command.commandLine();
                if (account.length() > 16)
                    throw new ParameterException(cl, "an account name has at most 16 characters");
                if (attributesRequired() && (attr1 == null || attr2 == null))
                    throw new ParameterException(cl, "give both --attr1 and --attr2: the device sets both from the"
                        + " request, and no method reads the account's current values, so one left out would be reset");
                if (attr1 == null) attr1 = 1;
                if (attr2 == null) attr2 = 1;
                if (attr1 != 1 && attr1 != 2) throw new ParameterException(cl, "--attr1 takes 1 or 2");
                if (attr2 != 1 && attr2 != 2) throw new ParameterException(cl, "--attr2 takes 1 or 2");
                if ("-".equals(accountPasswordFile) && "-".equals(login.passwordFile))
                    throw new ParameterException(target.command.commandLine(), "only one password can come from standard input");
                boolean given = accountPasswordValue != null || accountPasswordFile != null
                    || System.getenv("SWLINK_ACCOUNT_PASSWORD") != null;
                secret = !needsPassword() && !given ? ""
                    : freshSecret(this, accountPasswordValue, accountPasswordFile, "SWLINK_ACCOUNT_PASSWORD",
                        "account password", "--account-password-file FILE, SWLINK_ACCOUNT_PASSWORD, or run on a terminal");
                if (secret.length() > 16)
                    throw new ParameterException(target.command.commandLine(), "a password has at most 16 characters");
            }

            String accountPassword() {
                return secret;
            }
        }

        @Command(name = "add", mixinStandardHelpOptions = true, description = "Add an account.")
        static final class Add extends Change {
            boolean needsPassword() {
                return true;
            }

            boolean attributesRequired() {
                return false;
            }

            int call(NewVornCommandHandler h, String password) {
                Options.Target t = target;
                return h.dll_add_account(t.device, t.port, t.mac, t.iface, login.user, password, account,
                    accountPassword(), attr1, (byte) attr2.intValue(), t.timeout(defaultTimeout()));
            }
        }

        @Command(name = "modify", mixinStandardHelpOptions = true,
            description = {"Change an account's attributes, and its password when one is given.",
                "Both --attr1 and --attr2 are needed: the device sets both from the request and no method reads"
                    + " their current values. Without --account-password-file, $SWLINK_ACCOUNT_PASSWORD or"
                    + " --account-password the password is left as it is."})
        static final class Modify extends Change {
            boolean needsPassword() {
                return false;
            }

            boolean attributesRequired() {
                return true;
            }

            int call(NewVornCommandHandler h, String password) {
                Options.Target t = target;
                return h.dll_modify_account(t.device, t.port, t.mac, t.iface, login.user, password, account,
                    accountPassword(), attr1, (byte) attr2.intValue(), t.timeout(defaultTimeout()));
            }
        }

        @Command(name = "remove", mixinStandardHelpOptions = true,
            description = {"Remove an account.",
                "Removing the account that the command logs in with can leave the device with no account to log in"
                    + " with, which only a factory reset mends: it is asked on a terminal, and needs --yes elsewhere."})
        static final class Remove extends SingleDevice {
            @Parameters(index = "1", paramLabel = "ACCOUNT", description = "Account name (at most 16 characters).")
            String account;

            @Option(names = "--yes", description = "Remove the login account without asking.")
            boolean yes;

            void prepare() {
                CommandLine cl = target.command.commandLine();
                if (account.length() > 16)
                    throw new ParameterException(cl, "an account name has at most 16 characters");
                if (!account.equals(login.user) || yes) return;
                String risk = account + " is the account this command logs in with: without it the device may accept"
                    + " no login at all, which only a factory reset mends";
                if (!Secret.canAsk())
                    throw new ParameterException(cl, risk + "; give --yes to remove it anyway");
                String answer = Secret.confirm("swlink: " + risk + ".\nRemove " + account + " from " + target.device
                    + "? [y/N] ");
                if (answer == null || !answer.trim().toLowerCase(java.util.Locale.ROOT).startsWith("y"))
                    throw new Exit.Failure(Exit.FAILED, "nothing removed");
            }

            int call(NewVornCommandHandler h, String password) {
                Options.Target t = target;
                return h.dll_remove_account(t.device, t.port, t.mac, t.iface, login.user, password, account,
                    t.timeout(defaultTimeout()));
            }
        }
    }
}
