// File transfers: configuration export and import, firmware upgrade, debug
// logs. Each method converts its arguments, brackets its worker with the two
// ARP steps and returns the worker's status.
#include <jni.h>

#include <string>

#include "arp/arp_pin.h"
#include "host/jni_holders.h"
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
        swl::scoped_utf_chars device_chars(env, device);
        swl::scoped_utf_chars mac_chars(env, mac);
        swl::scoped_utf_chars iface_chars(env, iface);
        swl::scoped_utf_chars user_chars(env, user);
        swl::scoped_utf_chars password_chars(env, password);
        // A path that does not convert leaves an empty buffer, so the create fails (-40).
        swl::scoped_utf16_path file(env, path, path_size);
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
        swl::scoped_utf_chars device_chars(env, device);
        swl::scoped_utf_chars mac_chars(env, mac);
        swl::scoped_utf_chars iface_chars(env, iface);
        swl::scoped_utf_chars user_chars(env, user);
        swl::scoped_utf_chars password_chars(env, password);
        swl::scoped_utf16_path file(env, path, path_size);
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
        swl::scoped_utf_chars device_chars(env, device);
        swl::scoped_utf_chars mac_chars(env, mac);
        swl::scoped_utf_chars iface_chars(env, iface);
        swl::scoped_utf_chars user_chars(env, user);
        swl::scoped_utf_chars password_chars(env, password);
        swl::scoped_utf16_path file(env, path, swl::partial_path_size);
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
        swl::scoped_utf_chars device_chars(env, device);
        swl::scoped_utf_chars mac_chars(env, mac);
        swl::scoped_utf_chars user_chars(env, user);
        swl::scoped_utf_chars password_chars(env, password);
        swl::scoped_utf_chars iface_chars(env, iface);
        // A path that does not convert leaves an empty buffer, so the open fails (-1).
        swl::scoped_utf16_path file(env, path, path_size);
        return swl::firmware_upgrade(device_chars.c_str(), port, mac_chars.c_str(),
                                     iface_chars.c_str(), user_chars.c_str(),
                                     password_chars.c_str(), file.c_str(), timeout);
    });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1get_1debug_1logs(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jstring path, jint timeout) {
    return swl::call_guarded([&]() -> jint {
        swl::scoped_utf_chars device_chars(env, device);
        swl::scoped_utf_chars mac_chars(env, mac);
        swl::scoped_utf_chars iface_chars(env, iface);
        swl::scoped_utf_chars user_chars(env, user);
        swl::scoped_utf_chars password_chars(env, password);
        // This path is used as its modified UTF-8 bytes, without conversion.
        swl::scoped_utf_chars path_chars(env, path);
        swl::arp_pin pin(device_chars.c_str(), mac_chars.c_str(), iface_chars.c_str(), timeout);
        if (pin.status() != 0)
            return pin.status();
        return swl::do_get_debug_logs(device_chars.c_str(), port, path_chars.c_str(),
                                      user_chars.c_str(), password_chars.c_str(), timeout);
    });
}

} // extern "C"
