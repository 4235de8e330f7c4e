// Management commands: network settings, password check and change, accounts,
// session registration. Each method converts its arguments and calls its worker.
// Not built yet: every method answers -1 and touches nothing.
#include <jni.h>

extern "C" {

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1modify_1network(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*device*/, jint /*port*/, jstring /*mac*/, jstring /*iface*/, jstring /*user*/, jstring /*password*/, jbyte /*ipflag*/, jstring /*ip*/, jstring /*netmask*/, jstring /*gateway*/, jstring /*dns1*/, jstring /*dns2*/, jint /*timeout*/) {
    return -1;
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1verify_1password(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*device*/, jint /*port*/, jstring /*mac*/, jstring /*iface*/, jstring /*user*/, jstring /*password*/, jint /*timeout*/) {
    return -1;
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1change_1password(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*device*/, jint /*port*/, jstring /*mac*/, jstring /*iface*/, jstring /*user*/, jstring /*password*/, jstring /*account*/, jstring /*new_password*/, jint /*timeout*/) {
    return -1;
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1add_1account(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*device*/, jint /*port*/, jstring /*mac*/, jstring /*iface*/, jstring /*user*/, jstring /*password*/, jstring /*account*/, jstring /*account_password*/, jint /*attr1*/, jbyte /*attr2*/, jint /*timeout*/) {
    return -1;
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1modify_1account(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*device*/, jint /*port*/, jstring /*mac*/, jstring /*iface*/, jstring /*user*/, jstring /*password*/, jstring /*account*/, jstring /*account_password*/, jint /*attr1*/, jbyte /*attr2*/, jint /*timeout*/) {
    return -1;
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1remove_1account(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*device*/, jint /*port*/, jstring /*mac*/, jstring /*iface*/, jstring /*user*/, jstring /*password*/, jstring /*account*/, jint /*timeout*/) {
    return -1;
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1register_1session(JNIEnv* /*env*/, jobject /*self*/,
    jstring /*device*/, jint /*port*/, jstring /*mac*/, jstring /*iface*/, jstring /*user*/, jstring /*password*/, jint /*session_value*/, jint /*timeout*/) {
    return -1;
}

} // extern "C"
