// Management commands: network settings, password check and change, accounts,
// session registration. Each method takes its texts through holders that
// release them on every path, fills its record, and runs its worker while the
// device's MAC is pinned in the host ARP table.
#include <jni.h>

#include <cstdint>

#include "arp/arp_pin.h"
#include "host/jni_holders.h"
#include "ops/management.h"

using swl::scoped_utf_chars;

extern "C" {

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1modify_1network(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jbyte ipflag, jstring ip, jstring netmask, jstring gateway,
    jstring dns1, jstring dns2, jint timeout) {
    return swl::call_guarded([&] {
        scoped_utf_chars device_t(env, device), mac_t(env, mac), iface_t(env, iface);
        scoped_utf_chars user_t(env, user), password_t(env, password);
        scoped_utf_chars ip_t(env, ip), netmask_t(env, netmask), gateway_t(env, gateway);
        scoped_utf_chars dns1_t(env, dns1), dns2_t(env, dns2);
        const swl::network_record rec =
            swl::fill_network_record(ip_t.c_str(), netmask_t.c_str(), gateway_t.c_str(),
                                     dns1_t.c_str(), dns2_t.c_str(), uint8_t(ipflag));
        swl::arp_pin pin(device_t.c_str(), mac_t.c_str(), iface_t.c_str(), timeout);
        if (pin.status() != 0)
            return pin.status();
        return swl::cmd_modify_network(device_t.c_str(), port, user_t.c_str(), password_t.c_str(),
                                       rec, timeout);
    });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1verify_1password(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jint timeout) {
    return swl::call_guarded([&] {
        scoped_utf_chars device_t(env, device), mac_t(env, mac), iface_t(env, iface);
        scoped_utf_chars user_t(env, user), password_t(env, password);
        swl::arp_pin pin(device_t.c_str(), mac_t.c_str(), iface_t.c_str(), timeout);
        if (pin.status() != 0)
            return pin.status();
        return swl::verify_password(device_t.c_str(), port, user_t.c_str(), password_t.c_str(),
                                    timeout);
    });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1change_1password(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jstring account, jstring new_password, jint timeout) {
    return swl::call_guarded([&] {
        scoped_utf_chars device_t(env, device), mac_t(env, mac), iface_t(env, iface);
        scoped_utf_chars user_t(env, user), password_t(env, password);
        scoped_utf_chars account_t(env, account), new_password_t(env, new_password);
        const swl::account_record rec =
            swl::fill_password_change(account_t.c_str(), new_password_t.c_str());
        swl::arp_pin pin(device_t.c_str(), mac_t.c_str(), iface_t.c_str(), timeout);
        if (pin.status() != 0)
            return pin.status();
        return swl::cmd_change_account(device_t.c_str(), port, user_t.c_str(), password_t.c_str(),
                                       rec, timeout);
    });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1add_1account(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jstring account, jstring account_password, jint attr1,
    jbyte attr2, jint timeout) {
    return swl::call_guarded([&] {
        scoped_utf_chars device_t(env, device), mac_t(env, mac), iface_t(env, iface);
        scoped_utf_chars user_t(env, user), password_t(env, password);
        scoped_utf_chars account_t(env, account), account_password_t(env, account_password);
        swl::arp_pin pin(device_t.c_str(), mac_t.c_str(), iface_t.c_str(), timeout);
        if (pin.status() != 0)
            return pin.status();
        // Attribute 2 is one byte, widened without its sign.
        return swl::cmd_add_account(device_t.c_str(), port, user_t.c_str(), password_t.c_str(),
                                    account_t.c_str(), account_password_t.c_str(), uint32_t(attr1),
                                    uint8_t(attr2), timeout);
    });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1modify_1account(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jstring account, jstring account_password, jint attr1,
    jbyte attr2, jint timeout) {
    return swl::call_guarded([&] {
        scoped_utf_chars device_t(env, device), mac_t(env, mac), iface_t(env, iface);
        scoped_utf_chars user_t(env, user), password_t(env, password);
        scoped_utf_chars account_t(env, account), account_password_t(env, account_password);
        const swl::account_record rec = swl::fill_account_modify(
            account_t.c_str(), account_password_t.c_str(), uint32_t(attr1), uint8_t(attr2));
        swl::arp_pin pin(device_t.c_str(), mac_t.c_str(), iface_t.c_str(), timeout);
        if (pin.status() != 0)
            return pin.status();
        return swl::cmd_change_account(device_t.c_str(), port, user_t.c_str(), password_t.c_str(),
                                       rec, timeout);
    });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1remove_1account(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jstring account, jint timeout) {
    return swl::call_guarded([&] {
        scoped_utf_chars device_t(env, device), mac_t(env, mac), iface_t(env, iface);
        scoped_utf_chars user_t(env, user), password_t(env, password), account_t(env, account);
        swl::arp_pin pin(device_t.c_str(), mac_t.c_str(), iface_t.c_str(), timeout);
        if (pin.status() != 0)
            return pin.status();
        return swl::cmd_remove_account(device_t.c_str(), port, user_t.c_str(), password_t.c_str(),
                                       account_t.c_str(), timeout);
    });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1register_1session(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jint session_value, jint timeout) {
    return swl::call_guarded([&] {
        scoped_utf_chars device_t(env, device), mac_t(env, mac), iface_t(env, iface);
        scoped_utf_chars user_t(env, user), password_t(env, password);
        swl::arp_pin pin(device_t.c_str(), mac_t.c_str(), iface_t.c_str(), timeout);
        if (pin.status() != 0)
            return pin.status();
        return swl::cmd_register_session(device_t.c_str(), port, user_t.c_str(), password_t.c_str(),
                                         session_value, timeout);
    });
}

} // extern "C"
