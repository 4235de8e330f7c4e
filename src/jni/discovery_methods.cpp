// Discovery: broadcast search, range and list sweeps, the information query.
// Not built yet: every method answers -1 and touches nothing.
#include <jni.h>

extern "C" {

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1search_1device(JNIEnv* /*env*/, jobject /*self*/,
    jint /*port*/) {
    return -1;
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1search_1device_1by_1network_1interfaces(JNIEnv* /*env*/, jobject /*self*/,
    jint /*port*/, jobjectArray /*interface_addresses*/, jint /*interface_count*/) {
    return -1;
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1unicast_1search(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*start_address*/, jstring /*end_address*/, jint /*port*/, jint /*unused*/, jint /*ping_wait*/) {
    return -1;
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1unicast_1search_1by_1list(JNIEnv* /*env*/, jobject /*self*/,
    jobjectArray /*address_list*/, jint /*port*/, jint /*ping_wait*/) {
    return -1;
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1device_1get_1info(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*device*/, jint /*port*/, jstring /*mac*/, jstring /*iface*/, jint /*timeout*/) {
    return -1;
}

} // extern "C"
