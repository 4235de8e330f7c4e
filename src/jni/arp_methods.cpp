// The host ARP table on request. A refused text gives -1 with the table untouched.
#include <jni.h>

#include "arp/delete_arp_table.h"
#include "arp/set_arp_table.h"
#include "host/jni_holders.h"

extern "C" {

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1set_1arp_1table(
    JNIEnv* env, jobject /*self*/, jstring device, jstring mac, jstring iface) {
    return swl::call_guarded([&] {
        // A null string reaches the worker as a null text, which never converts.
        swl::java_text device_chars(env, device);
        swl::java_text mac_chars(env, mac);
        swl::java_text iface_chars(env, iface);
        if (swl::any_refused(device_chars, mac_chars, iface_chars))
            return -1;
        return swl::set_arp_table(device_chars.c_str(), mac_chars.c_str(), iface_chars.c_str());
    });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1delete_1arp_1table(
    JNIEnv* env, jobject /*self*/, jstring device) {
    return swl::call_guarded([&] {
        swl::java_text device_chars(env, device);
        if (device_chars.refused())
            return -1;
        return swl::delete_arp_table(device_chars.c_str());
    });
}

} // extern "C"
