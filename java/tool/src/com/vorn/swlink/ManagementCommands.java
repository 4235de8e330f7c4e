package com.vorn.swlink;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.nio.file.Path;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.Parameters;

/** The management commands: credentials, password, network settings, session registration, locate. */
final class ManagementCommands {
    private ManagementCommands() {}

    @Command(name = "verify", mixinStandardHelpOptions = true,
        description = "Check the login credentials on a device.")
    static final class Verify extends SingleDevice {
        String name() {
            return "verify";
        }

        int call(NewVornCommandHandler h, String password) {
            Options.Target t = target;
            return h.dll_verify_password(t.device, t.port, t.mac, t.iface, login.user, password, t.timeout(defaultTimeout()));
        }
    }

    @Command(name = "passwd", mixinStandardHelpOptions = true,
        description = "Change the password of an account on a device.")
    static final class Passwd extends SingleDevice {
        @Option(names = "--account", paramLabel = "NAME", description = "Account to change (default: the login user).")
        String account;

        @Option(names = "--new-password", paramLabel = "PASSWORD", defaultValue = "${env:SWLINK_NEW_PASSWORD}",
            description = "The new password (default: $SWLINK_NEW_PASSWORD).")
        String newPassword;

        @Option(names = "--new-password-file", paramLabel = "FILE", description = "Read the new password from the first line of FILE.")
        Path newPasswordFile;

        private String fresh;

        String name() {
            return "passwd";
        }

        void prepare() {
            fresh = Options.secret(target.command, newPassword, newPasswordFile,
                "--new-password, --new-password-file or SWLINK_NEW_PASSWORD");
        }

        int call(NewVornCommandHandler h, String password) {
            Options.Target t = target;
            return h.dll_change_password(t.device, t.port, t.mac, t.iface, login.user, password,
                account != null ? account : login.user, fresh, t.timeout(defaultTimeout()));
        }
    }

    @Command(name = "network", mixinStandardHelpOptions = true,
        description = "Give a device new IPv4 settings (an empty value is sent as 0.0.0.0).")
    static final class Network extends SingleDevice {
        @Option(names = "--ip", required = true, paramLabel = "ADDR", description = "New device address.")
        String ip;

        @Option(names = "--netmask", defaultValue = "", paramLabel = "MASK", description = "New netmask.")
        String netmask;

        @Option(names = "--gateway", defaultValue = "", paramLabel = "ADDR", description = "New default gateway.")
        String gateway;

        @Option(names = "--dns1", defaultValue = "", paramLabel = "ADDR", description = "First name server.")
        String dns1;

        @Option(names = "--dns2", defaultValue = "", paramLabel = "ADDR", description = "Second name server.")
        String dns2;

        @Option(names = "--ipflag", defaultValue = "0", paramLabel = "N",
            description = "Address-configuration mode byte, as discovery reports it (default: ${DEFAULT-VALUE}).")
        int ipflag;

        String name() {
            return "network";
        }

        int call(NewVornCommandHandler h, String password) {
            Options.Target t = target;
            return h.dll_modify_network(t.device, t.port, t.mac, t.iface, login.user, password, (byte) ipflag, ip,
                netmask, gateway, dns1, dns2, t.timeout(defaultTimeout()));
        }
    }

    @Command(name = "register", mixinStandardHelpOptions = true,
        description = "Hand a 32-bit session value to a device.")
    static final class Register extends SingleDevice {
        @Parameters(index = "1", paramLabel = "VALUE", description = "The session value (signed 32-bit).")
        int value;

        String name() {
            return "register";
        }

        int call(NewVornCommandHandler h, String password) {
            Options.Target t = target;
            return h.dll_register_session(t.device, t.port, t.mac, t.iface, login.user, password, value,
                t.timeout(defaultTimeout()));
        }
    }

    @Command(name = "locate", mixinStandardHelpOptions = true,
        description = "Ask a device to show where it is (the library does not support it and answers -1).")
    static final class Locate extends SingleDevice {
        String name() {
            return "locate";
        }

        int call(NewVornCommandHandler h, String password) {
            Options.Target t = target;
            return h.dll_switch_locate(t.device, t.port, t.mac, t.iface, login.user, password, t.timeout(defaultTimeout()));
        }
    }

    @Command(name = "account", mixinStandardHelpOptions = true, description = "Manage the accounts of a device.",
        subcommands = {Account.Add.class, Account.Modify.class, Account.Remove.class})
    static final class Account extends Group {
        abstract static class Change extends SingleDevice {
            @Parameters(index = "1", paramLabel = "ACCOUNT", description = "Account name (at most 16 characters).")
            String account;

            @Option(names = "--account-password", paramLabel = "PASSWORD", defaultValue = "${env:SWLINK_ACCOUNT_PASSWORD}",
                description = "The account's password (default: $SWLINK_ACCOUNT_PASSWORD).")
            String accountPasswordValue;

            @Option(names = "--account-password-file", paramLabel = "FILE",
                description = "Read the account's password from the first line of FILE.")
            Path accountPasswordFile;

            // Sent as given: the device takes 1 or 2, and the library refuses anything else.
            @Option(names = "--attr1", defaultValue = "1", paramLabel = "N", description = "Account attribute 1, 1 or 2 (default: ${DEFAULT-VALUE}).")
            int attr1;

            @Option(names = "--attr2", defaultValue = "1", paramLabel = "N", description = "Account attribute 2, 1 or 2 (default: ${DEFAULT-VALUE}).")
            int attr2;

            private String secret;

            /** Adding needs the account's password; a change without one sends it empty. */
            abstract boolean needsPassword();

            void prepare() {
                secret = !needsPassword() && accountPasswordValue == null && accountPasswordFile == null ? ""
                    : Options.secret(target.command, accountPasswordValue, accountPasswordFile,
                        "--account-password, --account-password-file or SWLINK_ACCOUNT_PASSWORD");
            }

            String accountPassword() {
                return secret;
            }
        }

        @Command(name = "add", mixinStandardHelpOptions = true, description = "Add an account.")
        static final class Add extends Change {
            String name() {
                return "account add";
            }

            boolean needsPassword() {
                return true;
            }

            int call(NewVornCommandHandler h, String password) {
                Options.Target t = target;
                return h.dll_add_account(t.device, t.port, t.mac, t.iface, login.user, password, account,
                    accountPassword(), attr1, (byte) attr2, t.timeout(defaultTimeout()));
            }
        }

        @Command(name = "modify", mixinStandardHelpOptions = true, description = "Change an account.")
        static final class Modify extends Change {
            String name() {
                return "account modify";
            }

            boolean needsPassword() {
                return false;
            }

            int call(NewVornCommandHandler h, String password) {
                Options.Target t = target;
                return h.dll_modify_account(t.device, t.port, t.mac, t.iface, login.user, password, account,
                    accountPassword(), attr1, (byte) attr2, t.timeout(defaultTimeout()));
            }
        }

        @Command(name = "remove", mixinStandardHelpOptions = true, description = "Remove an account.")
        static final class Remove extends SingleDevice {
            @Parameters(index = "1", paramLabel = "ACCOUNT", description = "Account name (at most 16 characters).")
            String account;

            String name() {
                return "account remove";
            }

            int call(NewVornCommandHandler h, String password) {
                Options.Target t = target;
                return h.dll_remove_account(t.device, t.port, t.mac, t.iface, login.user, password, account,
                    t.timeout(defaultTimeout()));
            }
        }
    }
}
