// Start-up, shut-down and the locate command that does nothing.
#include <jni.h>

#include "host/jni_holders.h"
#include "jni/startup.h"

extern "C" {

JNIEXPORT jint JNICALL
Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1initialize(JNIEnv* env, jobject self) {
    return swl::call_guarded([&] { return swl::dll_initialize(env, self); });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1finished(
    JNIEnv* /*env*/, jobject /*self*/) {
    return swl::call_guarded([] { return swl::dll_finished(); });
}

// Locating a device is not supported: -1 whatever the arguments, no state read.
JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1switch_1locate(
    JNIEnv* /*env*/, jobject /*self*/, jstring /*device*/, jint /*port*/, jstring /*mac*/,
    jstring /*iface*/, jstring /*user*/, jstring /*password*/, jint /*timeout*/) {
    return -1;
}

} // extern "C"
