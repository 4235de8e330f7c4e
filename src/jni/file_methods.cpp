// File transfers: configuration export and import, firmware upgrade, debug
// logs. Each method converts its arguments, brackets its worker with the two
// ARP steps and returns the worker's status. A port outside 1..65535 or a
// refused text gives -1 and a refused path -40, before the pin.
#include <jni.h>

#include <string>

#include "arp/arp_pin.h"
#include "host/jni_holders.h"
#include "jni/java_arguments.h"
#include "ops/do_config_export.h"
#include "ops/do_config_import.h"
#include "ops/do_firmware_upgrade.h"
#include "ops/do_get_debug_logs.h"
#include "ops/do_partial_config_import.h"

namespace {

constexpr size_t path_size = 1024; // converted path, terminator included

} // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1config_1export(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jstring path, jbyte selector, jint timeout) {
    return swl::call_guarded([&]() -> jint {
        swl::java_text device_chars(env, device);
        swl::java_text mac_chars(env, mac);
        swl::java_text iface_chars(env, iface);
        swl::java_text user_chars(env, user);
        swl::java_text password_chars(env, password);
        // A path that does not convert leaves an empty buffer, so the create fails (-40).
        swl::scoped_utf16_path file(env, path, path_size);
        if (!swl::port_in_range(port) ||
            swl::any_refused(device_chars, mac_chars, iface_chars, user_chars, password_chars))
            return -1;
        if (file.refused())
            return -40;
        swl::arp_pin pin(device_chars.c_str(), mac_chars.c_str(), iface_chars.c_str(), timeout);
        if (pin.status() != 0)
            return pin.status();
        return swl::do_config_export(device_chars.c_str(), port, file.c_str(),
                                     static_cast<uint8_t>(selector), user_chars.c_str(),
                                     password_chars.c_str(), timeout);
    });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1config_1import(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring /*unused*/,
    jstring iface, jstring user, jstring password, jstring path, jint timeout) {
    return swl::call_guarded([&]() -> jint {
        swl::java_text device_chars(env, device);
        swl::java_text mac_chars(env, mac);
        swl::java_text iface_chars(env, iface);
        swl::java_text user_chars(env, user);
        swl::java_text password_chars(env, password);
        swl::scoped_utf16_path file(env, path, path_size);
        if (!swl::port_in_range(port) ||
            swl::any_refused(device_chars, mac_chars, iface_chars, user_chars, password_chars))
            return -1;
        if (file.refused())
            return -40;
        swl::arp_pin pin(device_chars.c_str(), mac_chars.c_str(), iface_chars.c_str(), timeout);
        if (pin.status() != 0)
            return pin.status();
        return swl::do_config_import(device_chars.c_str(), port, file.c_str(), user_chars.c_str(),
                                     password_chars.c_str(), timeout);
    });
}

JNIEXPORT jint JNICALL
Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1partial_1config_1import(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring /*unused*/,
    jstring iface, jstring user, jstring password, jstring path, jint timeout) {
    return swl::call_guarded([&]() -> jint {
        swl::java_text device_chars(env, device);
        swl::java_text mac_chars(env, mac);
        swl::java_text iface_chars(env, iface);
        swl::java_text user_chars(env, user);
        swl::java_text password_chars(env, password);
        swl::scoped_utf16_path file(env, path, swl::partial_path_size);
        if (!swl::port_in_range(port) ||
            swl::any_refused(device_chars, mac_chars, iface_chars, user_chars, password_chars))
            return -1;
        if (file.refused())
            return -40;
        // The text is read before anything touches the ARP table or the network.
        std::string text;
        if (int rc = swl::read_partial_config(file.c_str(), text); rc != 0)
            return rc;
        swl::arp_pin pin(device_chars.c_str(), mac_chars.c_str(), iface_chars.c_str(), timeout);
        if (pin.status() != 0)
            return pin.status();
        return swl::do_partial_config_import(device_chars.c_str(), port, text, user_chars.c_str(),
                                             password_chars.c_str(), timeout);
    });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1firmware_1upgrade(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jstring path, jint timeout) {
    return swl::call_guarded([&]() -> jint {
        swl::java_text device_chars(env, device);
        swl::java_text mac_chars(env, mac);
        swl::java_text user_chars(env, user);
        swl::java_text password_chars(env, password);
        swl::java_text iface_chars(env, iface);
        // A path that does not convert leaves an empty buffer, so the open fails (-1).
        swl::scoped_utf16_path file(env, path, path_size);
        if (!swl::port_in_range(port) ||
            swl::any_refused(device_chars, mac_chars, user_chars, password_chars, iface_chars))
            return -1;
        if (file.refused())
            return -40;
        return swl::firmware_upgrade(device_chars.c_str(), port, mac_chars.c_str(),
                                     iface_chars.c_str(), user_chars.c_str(),
                                     password_chars.c_str(), file.c_str(), timeout);
    });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1get_1debug_1logs(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jstring path, jint timeout) {
    return swl::call_guarded([&]() -> jint {
        swl::java_text device_chars(env, device);
        swl::java_text mac_chars(env, mac);
        swl::java_text iface_chars(env, iface);
        swl::java_text user_chars(env, user);
        swl::java_text password_chars(env, password);
        // Converted like every other text, without a buffer of its own.
        swl::java_text path_chars(env, path);
        if (!swl::port_in_range(port) ||
            swl::any_refused(device_chars, mac_chars, iface_chars, user_chars, password_chars))
            return -1;
        if (path_chars.refused())
            return -40;
        swl::arp_pin pin(device_chars.c_str(), mac_chars.c_str(), iface_chars.c_str(), timeout);
        if (pin.status() != 0)
            return pin.status();
        return swl::do_get_debug_logs(device_chars.c_str(), port, path_chars.c_str(),
                                      user_chars.c_str(), password_chars.c_str(), timeout);
    });
}

} // extern "C"
