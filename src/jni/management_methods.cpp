// Management commands: network settings, password check and change, accounts,
// session registration. Each method takes its texts through holders that
// release them on every path, fills its record, and runs its worker while the
// device's MAC is pinned in the host ARP table. A port outside 1..65535 or a
// refused text gives -1 before the pin.
#include <jni.h>

#include <cstdint>

#include "host/jni_holders.h"
#include "jni/java_arguments.h"
#include "ops/management.h"

using swl::device_texts;
using swl::java_text;

extern "C" {

// Changes the device's network settings in two stages. The settings record is built from the
// converted texts first, and only then is the address pinned, so the pin lasts no longer than the
// login and the command itself.
JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1modify_1network(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jbyte ipflag, jstring ip, jstring netmask, jstring gateway,
    jstring dns1, jstring dns2, jint timeout) {
    return swl::call_guarded([&] {
        // The holders live until the guarded lambda ends, and run_pinned calls its worker before
        // it returns. That is why the worker may capture t and rec by reference and use the
        // c_str() pointers; a worker stored or moved to another thread would outlive them.
        const device_texts t(env, device, mac, iface, user, password);
        const java_text ip_t(env, ip), netmask_t(env, netmask), gateway_t(env, gateway);
        const java_text dns1_t(env, dns1), dns2_t(env, dns2);
        // rc is an int like the result of run_pinned. The lambda declares no return type, so its
        // returns must agree, and a jint here would be a long on Windows and fail to compile.
        if (int rc = swl::check_arguments(port, t, ip_t, netmask_t, gateway_t, dns1_t, dns2_t);
            rc != 0)
            return rc;
        // The five texts are told apart by position alone, so their order must stay that of
        // net_address to net_dns2. The cast keeps the flag's bits: a Java byte of -1 is stored as
        // 255.
        const swl::network_record rec =
            swl::fill_network_record(ip_t.c_str(), netmask_t.c_str(), gateway_t.c_str(),
                                     dns1_t.c_str(), dns2_t.c_str(), uint8_t(ipflag));
        // The same timeout is given to the pin and then again, undiminished, to the worker, so it
        // does not limit the call as a whole.
        return swl::run_pinned(t, timeout, [&] {
            return swl::cmd_modify_network(t.device.c_str(), port, t.user.c_str(),
                                           t.password.c_str(), rec, timeout);
        });
    });
}

// There is no record to fill here: the login texts are themselves what is checked, so the worker
// needs only them, the port and the timeout.
JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1verify_1password(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jint timeout) {
    return swl::call_guarded([&] {
        const device_texts t(env, device, mac, iface, user, password);
        if (int rc = swl::check_arguments(port, t); rc != 0)
            return rc;
        return swl::run_pinned(t, timeout, [&] {
            return swl::verify_password(t.device.c_str(), port, t.user.c_str(), t.password.c_str(),
                                        timeout);
        });
    });
}

// Two sets of credentials are in play: user and password log in, while account and new_password
// name the account to change and its new password. The two accounts may differ.
JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1change_1password(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jstring account, jstring new_password, jint timeout) {
    return swl::call_guarded([&] {
        const device_texts t(env, device, mac, iface, user, password);
        const java_text account_t(env, account), new_password_t(env, new_password);
        if (int rc = swl::check_arguments(port, t, account_t, new_password_t); rc != 0)
            return rc;
        // This record leaves both attributes unmarked, which is what separates a password change
        // from dll_modify_account; the two methods share the worker cmd_change_account.
        const swl::account_record rec =
            swl::fill_password_change(account_t.c_str(), new_password_t.c_str());
        return swl::run_pinned(t, timeout, [&] {
            return swl::cmd_change_account(t.device.c_str(), port, t.user.c_str(),
                                           t.password.c_str(), rec, timeout);
        });
    });
}

// Creates an account from texts that are checked twice: a refused conversion ends the call before
// the pin, while a name or password that is too long is found by cmd_add_account, with the pin
// already held.
JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1add_1account(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jstring account, jstring account_password, jint attr1,
    jbyte attr2, jint timeout) {
    return swl::call_guarded([&] {
        const device_texts t(env, device, mac, iface, user, password);
        const java_text account_t(env, account), account_password_t(env, account_password);
        if (int rc = swl::check_arguments(port, t, account_t, account_password_t); rc != 0)
            return rc;
        // Attribute 2 is one byte, widened without its sign.
        return swl::run_pinned(t, timeout, [&] {
            // The worker takes attribute 2 as 32 bits, so the cast to uint8_t must come first: a
            // Java byte of -1 arrives as 255, where a direct widening would give 4294967295.
            return swl::cmd_add_account(t.device.c_str(), port, t.user.c_str(), t.password.c_str(),
                                        account_t.c_str(), account_password_t.c_str(),
                                        uint32_t(attr1), uint8_t(attr2), timeout);
        });
    });
}

// Takes the same arguments as dll_add_account but sends a change record. The password and both
// attributes are marked as present on each call, so the caller has to supply the values to keep as
// well as the new ones.
JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1modify_1account(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jstring account, jstring account_password, jint attr1,
    jbyte attr2, jint timeout) {
    return swl::call_guarded([&] {
        const device_texts t(env, device, mac, iface, user, password);
        const java_text account_t(env, account), account_password_t(env, account_password);
        if (int rc = swl::check_arguments(port, t, account_t, account_password_t); rc != 0)
            return rc;
        // The record is filled outside the worker and captured by reference, which holds because
        // it outlives the run_pinned call below.
        const swl::account_record rec = swl::fill_account_modify(
            account_t.c_str(), account_password_t.c_str(), uint32_t(attr1), uint8_t(attr2));
        return swl::run_pinned(t, timeout, [&] {
            return swl::cmd_change_account(t.device.c_str(), port, t.user.c_str(),
                                           t.password.c_str(), rec, timeout);
        });
    });
}

// Needs only the account's name besides the login; the password leaf that the request also carries
// is made empty by the worker.
JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1remove_1account(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jstring account, jint timeout) {
    return swl::call_guarded([&] {
        const device_texts t(env, device, mac, iface, user, password);
        const java_text account_t(env, account);
        if (int rc = swl::check_arguments(port, t, account_t); rc != 0)
            return rc;
        return swl::run_pinned(t, timeout, [&] {
            return swl::cmd_remove_account(t.device.c_str(), port, t.user.c_str(),
                                           t.password.c_str(), account_t.c_str(), timeout);
        });
    });
}

// session_value is passed on as a signed number and becomes unsigned only when the worker builds
// the request, so no value is refused here.
JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1register_1session(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jint session_value, jint timeout) {
    return swl::call_guarded([&] {
        const device_texts t(env, device, mac, iface, user, password);
        if (int rc = swl::check_arguments(port, t); rc != 0)
            return rc;
        return swl::run_pinned(t, timeout, [&] {
            return swl::cmd_register_session(t.device.c_str(), port, t.user.c_str(),
                                             t.password.c_str(), session_value, timeout);
        });
    });
}

} // extern "C"
