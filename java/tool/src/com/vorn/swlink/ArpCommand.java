package com.vorn.swlink;

import picocli.CommandLine.Command;
import picocli.CommandLine.Parameters;

/** The host's own ARP table, edited directly. */
@Command(name = "arp", mixinStandardHelpOptions = true, description = "Add or delete host ARP entries for a device.",
    subcommands = {ArpCommand.Set.class, ArpCommand.Delete.class})
final class ArpCommand extends Group {
    @Command(name = "set", mixinStandardHelpOptions = true,
        description = "Add a static ARP entry DEVICE -> MAC on the interface whose address is IFACE.")
    static final class Set extends ToolCommand {
        @Parameters(index = "0", paramLabel = "DEVICE", description = "Device address.")
        String device;

        @Parameters(index = "1", paramLabel = "MAC", description = "12 hex digits, separators allowed.")
        String mac;

        @Parameters(index = "2", paramLabel = "IFACE", description = "Address of the host interface.")
        String iface;

        int run(Tool tool) throws Exception {
            return Result.report(tool, common.json, "arp set", device, tool.handler().dll_set_arp_table(device, mac, iface));
        }
    }

    @Command(name = "delete", mixinStandardHelpOptions = true, description = "Delete every host ARP entry for DEVICE.")
    static final class Delete extends ToolCommand {
        @Parameters(index = "0", paramLabel = "DEVICE", description = "Device address.")
        String device;

        int run(Tool tool) throws Exception {
            return Result.report(tool, common.json, "arp delete", device, tool.handler().dll_delete_arp_table(device));
        }
    }
}
