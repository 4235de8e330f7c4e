package com.vorn.gridyard.net.cmd;

/**
 * The native network library's Java face. Every service is a native method
 * answering a status code (0 is success). Records that arrive while a call runs
 * come back through the three callbacks, each with one byte array holding one
 * record without a terminator; a host either overrides them or registers a
 * {@link Listener}.
 *
 * The class does not load the library by itself: call {@link #load(String)}
 * (or System.load / System.loadLibrary("swlink64")) once before the first
 * native call.
 */
public class NewVornCommandHandler {

    /** Receives the records of the callbacks that a subclass does not override. */
    public interface Listener {
        default void onFirmwareProgress(byte[] record) {}

        default void onDeviceFound(byte[] record) {}

        default void onDeviceInfo(byte[] text) {}
    }

    private volatile Listener listener;

    /** Loads the native library from an absolute path. */
    public static void load(String path) {
        System.load(path);
    }

    public void setListener(Listener listener) {
        this.listener = listener;
    }

    public native int dll_initialize();

    public native int dll_finished();

    public native int dll_search_device(int port);

    public native int dll_search_device_by_network_interfaces(int port, String[] interfaceAddresses,
            int interfaceCount);

    public native int dll_unicast_search(String startAddress, String endAddress, int port, int unused,
            int pingWait);

    public native int dll_unicast_search_by_list(String[] addressList, int port, int pingWait);

    public native int dll_device_get_info(String device, int port, String mac, String iface, int timeout);

    public native int dll_config_export(String device, int port, String mac, String iface, String user,
            String password, String path, byte selector, int timeout);

    public native int dll_config_import(String device, int port, String mac, String unused, String iface,
            String user, String password, String path, int timeout);

    public native int dll_partial_config_import(String device, int port, String mac, String unused,
            String iface, String user, String password, String path, int timeout);

    public native int dll_firmware_upgrade(String device, int port, String mac, String iface, String user,
            String password, String path, int timeout);

    public native int dll_modify_network(String device, int port, String mac, String iface, String user,
            String password, byte ipflag, String ip, String netmask, String gateway, String dns1,
            String dns2, int timeout);

    public native int dll_verify_password(String device, int port, String mac, String iface, String user,
            String password, int timeout);

    public native int dll_change_password(String device, int port, String mac, String iface, String user,
            String password, String account, String newPassword, int timeout);

    public native int dll_switch_locate(String device, int port, String mac, String iface, String user,
            String password, int timeout);

    public native int dll_add_account(String device, int port, String mac, String iface, String user,
            String password, String account, String accountPassword, int attr1, byte attr2, int timeout);

    public native int dll_modify_account(String device, int port, String mac, String iface, String user,
            String password, String account, String accountPassword, int attr1, byte attr2, int timeout);

    public native int dll_remove_account(String device, int port, String mac, String iface, String user,
            String password, String account, int timeout);

    public native int dll_register_session(String device, int port, String mac, String iface, String user,
            String password, int sessionValue, int timeout);

    public native int dll_set_arp_table(String device, String mac, String iface);

    public native int dll_delete_arp_table(String device);

    public native int dll_get_debug_logs(String device, int port, String mac, String iface, String user,
            String password, String path, int timeout);

    /** An FW_XML progress record of a firmware upgrade. */
    public void firmware_upgrade_callback(byte[] record) {
        Listener l = listener;
        if (l != null) l.onFirmwareProgress(record);
    }

    /** A VORN_DEV record of a device found by a search. */
    public void bcast_search_callback(byte[] record) {
        Listener l = listener;
        if (l != null) l.onDeviceFound(record);
    }

    /** The information text of one device. */
    public void get_info_callback(byte[] text) {
        Listener l = listener;
        if (l != null) l.onDeviceInfo(text);
    }
}
