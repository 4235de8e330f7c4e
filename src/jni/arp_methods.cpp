// The host ARP table on request.
// Not built yet: every method answers -1 and touches nothing.
#include <jni.h>

extern "C" {

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1set_1arp_1table(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*device*/, jstring /*mac*/, jstring /*iface*/) {
    return -1;
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1delete_1arp_1table(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*device*/) {
    return -1;
}

} // extern "C"
