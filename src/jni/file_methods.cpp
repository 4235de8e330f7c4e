// File transfers: configuration export and import, firmware upgrade, debug logs.
// Not built yet: every method answers -1 and touches nothing.
#include <jni.h>

extern "C" {

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1config_1export(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*device*/, jint /*port*/, jstring /*mac*/, jstring /*iface*/, jstring /*user*/, jstring /*password*/, jstring /*path*/, jbyte /*selector*/, jint /*timeout*/) {
    return -1;
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1config_1import(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*device*/, jint /*port*/, jstring /*mac*/, jstring /*unused*/, jstring /*iface*/, jstring /*user*/, jstring /*password*/, jstring /*path*/, jint /*timeout*/) {
    return -1;
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1partial_1config_1import(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*device*/, jint /*port*/, jstring /*mac*/, jstring /*unused*/, jstring /*iface*/, jstring /*user*/, jstring /*password*/, jstring /*path*/, jint /*timeout*/) {
    return -1;
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1firmware_1upgrade(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*device*/, jint /*port*/, jstring /*mac*/, jstring /*iface*/, jstring /*user*/, jstring /*password*/, jstring /*path*/, jint /*timeout*/) {
    return -1;
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1get_1debug_1logs(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*device*/, jint /*port*/, jstring /*mac*/, jstring /*iface*/, jstring /*user*/, jstring /*password*/, jstring /*path*/, jint /*timeout*/) {
    return -1;
}

} // extern "C"
