// File transfers: configuration export and import, firmware upgrade, debug
// logs. Each method converts its arguments, brackets its worker with the two
// ARP steps and returns the worker's status. A port outside 1..65535 or a
// refused text gives -1 and a refused path -40, before the pin.
#include <jni.h>

#include <string>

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
        const swl::device_texts t(env, device, mac, iface, user, password);
        // A path that does not convert leaves an empty buffer, so the create fails (-40).
        const swl::scoped_utf16_path file(env, path, path_size);
        if (int rc = swl::check_file_arguments(port, t, file); rc != 0)
            return rc;
        return swl::run_pinned(t, timeout, [&] {
            return swl::do_config_export(t.device.c_str(), port, file.c_str(),
                                         static_cast<uint8_t>(selector), t.user.c_str(),
                                         t.password.c_str(), timeout);
        });
    });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1config_1import(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring /*unused*/,
    jstring iface, jstring user, jstring password, jstring path, jint timeout) {
    return swl::call_guarded([&]() -> jint {
        const swl::device_texts t(env, device, mac, iface, user, password);
        const swl::scoped_utf16_path file(env, path, path_size);
        if (int rc = swl::check_file_arguments(port, t, file); rc != 0)
            return rc;
        return swl::run_pinned(t, timeout, [&] {
            return swl::do_config_import(t.device.c_str(), port, file.c_str(), t.user.c_str(),
                                         t.password.c_str(), timeout);
        });
    });
}

JNIEXPORT jint JNICALL
Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1partial_1config_1import(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring /*unused*/,
    jstring iface, jstring user, jstring password, jstring path, jint timeout) {
    return swl::call_guarded([&]() -> jint {
        const swl::device_texts t(env, device, mac, iface, user, password);
        const swl::scoped_utf16_path file(env, path, swl::partial_path_size);
        if (int rc = swl::check_file_arguments(port, t, file); rc != 0)
            return rc;
        // The text is read before anything touches the ARP table or the network.
        std::string text;
        if (int rc = swl::read_partial_config(file.c_str(), text); rc != 0)
            return rc;
        return swl::run_pinned(t, timeout, [&] {
            return swl::do_partial_config_import(t.device.c_str(), port, text, t.user.c_str(),
                                                 t.password.c_str(), timeout);
        });
    });
}

// The upgrade pins inside its worker, after the device's registry entry is
// made, so it is not run under run_pinned here.
JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1firmware_1upgrade(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jstring path, jint timeout) {
    return swl::call_guarded([&]() -> jint {
        const swl::device_texts t(env, device, mac, iface, user, password);
        // A path that does not convert leaves an empty buffer, so the open fails (-1).
        const swl::scoped_utf16_path file(env, path, path_size);
        if (int rc = swl::check_file_arguments(port, t, file); rc != 0)
            return rc;
        return swl::firmware_upgrade(t.device.c_str(), port, t.mac.c_str(), t.iface.c_str(),
                                     t.user.c_str(), t.password.c_str(), file.c_str(), timeout);
    });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1get_1debug_1logs(
    JNIEnv* env, jobject /*self*/, jstring device, jint port, jstring mac, jstring iface,
    jstring user, jstring password, jstring path, jint timeout) {
    return swl::call_guarded([&]() -> jint {
        const swl::device_texts t(env, device, mac, iface, user, password);
        // Converted like every other text, without a buffer of its own.
        const swl::java_text path_chars(env, path);
        if (int rc = swl::check_file_arguments(port, t, path_chars); rc != 0)
            return rc;
        return swl::run_pinned(t, timeout, [&] {
            return swl::do_get_debug_logs(t.device.c_str(), port, path_chars.c_str(),
                                          t.user.c_str(), t.password.c_str(), timeout);
        });
    });
}

} // extern "C"
