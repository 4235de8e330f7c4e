// Test-only entry points into the host binding, built into a copy of the
// library (libswlink64_hooks.so) so that a JVM test can drive deliveries from
// native threads and make the sockets layer refuse to start.
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/deliver_to_host.h"
#include "host/host_binding.h"
#include "host/jni_holders.h"
#include "host/process_slots.h"
#include "ops/fw_device_registry.h"
#include "platform/sockets_layer.h"
#include "transport/upload_source_registry.h"

namespace {

// Zero picks firmware progress and any other value picks search, so a wrong number from the Java
// side is not reported.
swl::host_callback callback_of(jint which) {
    return which == 0 ? swl::host_callback::firmware_progress : swl::host_callback::search;
}

// Copies the array out of the JVM, so the bytes stay valid without env or the array reference and
// can be read from other threads. The array must not be null, since JNI's GetArrayLength requires
// a real one.
std::vector<uint8_t> bytes_of(JNIEnv* env, jbyteArray array) {
    std::vector<uint8_t> bytes(static_cast<size_t>(env->GetArrayLength(array)));
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                            reinterpret_cast<jbyte*>(bytes.data()));
    return bytes;
}

} // namespace

extern "C" {

// The setting outlasts the call, so a test that passes true has to pass false again before it
// expects a start to succeed.
JNIEXPORT void JNICALL Java_swltest_HostHooks_refuseSocketsStart(JNIEnv*, jclass, jboolean refuse) {
    swl::sockets_layer_refuse_start_for_test(refuse == JNI_TRUE);
}

JNIEXPORT jint JNICALL Java_swltest_HostHooks_socketsStartCount(JNIEnv*, jclass) {
    return swl::sockets_layer_start_count();
}

JNIEXPORT jstring JNICALL Java_swltest_HostHooks_urlScheme(JNIEnv* env, jclass) {
    const char* scheme = swl::url_scheme.load();
    return scheme != nullptr ? env->NewStringUTF(scheme) : nullptr;
}

JNIEXPORT jlongArray JNICALL Java_swltest_HostHooks_registries(JNIEnv* env, jclass) {
    // The tree addresses serve only as identities: the same pair on two calls means the same trees
    // are still in place, and 0 means that one does not exist yet.
    const jlong ids[2] = {
        static_cast<jlong>(reinterpret_cast<intptr_t>(swl::upload_source_tree.load())),
        static_cast<jlong>(reinterpret_cast<intptr_t>(swl::fw_device_tree.load()))};
    jlongArray out = env->NewLongArray(2);
    // A null array means an OutOfMemoryError is pending, which is left to surface in Java on
    // return; the hooks that return byte arrays do the same.
    if (out != nullptr)
        env->SetLongArrayRegion(out, 0, 2, ids);
    return out;
}

JNIEXPORT void JNICALL Java_swltest_HostHooks_deliver(JNIEnv* env, jclass, jint which,
                                                      jbyteArray record, jint count) {
    const std::vector<uint8_t> bytes = bytes_of(env, record);
    // The count goes through as given, not taken from the record's length as in the other two
    // delivery hooks.
    swl::deliver_to_host(callback_of(which), bytes.data(), count);
}

JNIEXPORT void JNICALL Java_swltest_HostHooks_deliverFromWorkers(JNIEnv* env, jclass, jint which,
                                                                 jbyteArray record, jint threads,
                                                                 jint per_thread) {
    const std::vector<uint8_t> bytes = bytes_of(env, record);
    std::vector<std::thread> workers;
    // Workers get no env, because a JNIEnv is valid only on its own thread. They share bytes and
    // the arguments by reference, which holds because they are joined before this function
    // returns. With 4 threads and 50 each, 200 deliveries are made.
    for (jint t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (jint i = 0; i < per_thread; ++i)
                swl::deliver_to_host(callback_of(which), bytes.data(),
                                     static_cast<int32_t>(bytes.size()));
        });
    for (auto& w : workers)
        w.join();
}

JNIEXPORT void JNICALL Java_swltest_HostHooks_deliverOnCaller(JNIEnv* env, jclass,
                                                              jbyteArray text) {
    const std::vector<uint8_t> bytes = bytes_of(env, text);
    swl::deliver_on_caller(env, bytes.data(), static_cast<int32_t>(bytes.size()));
}

JNIEXPORT jint JNICALL Java_swltest_HostHooks_bindSearchMethod(JNIEnv* env, jclass,
                                                               jobject caller) {
    return swl::bind_search_method(env, caller);
}

JNIEXPORT jbyteArray JNICALL Java_swltest_HostHooks_convertPath(JNIEnv* env, jclass, jstring path,
                                                                jint size) {
    const swl::scoped_utf16_path converted(env, path, static_cast<size_t>(size));
    // The result goes back as bytes, not through NewStringUTF, which expects modified UTF-8 and so
    // does not take a four-byte character as it stands. The length stops at the first zero byte.
    const jsize length = static_cast<jsize>(std::strlen(converted.c_str()));
    jbyteArray out = env->NewByteArray(length);
    if (out != nullptr)
        env->SetByteArrayRegion(out, 0, length, reinterpret_cast<const jbyte*>(converted.c_str()));
    return out;
}

// The bytes the text holder makes of a Java string argument; null for a null
// string or a refused one.
JNIEXPORT jbyteArray JNICALL Java_swltest_HostHooks_javaText(JNIEnv* env, jclass, jstring text) {
    const swl::java_text held(env, text);
    if (held.c_str() == nullptr || held.refused())
        return nullptr;
    const jsize length = static_cast<jsize>(std::strlen(held.c_str()));
    jbyteArray out = env->NewByteArray(length);
    if (out != nullptr)
        env->SetByteArrayRegion(out, 0, length, reinterpret_cast<const jbyte*>(held.c_str()));
    return out;
}

// Element texts 0 .. count-1 joined by '|', "<null>" for each missing one.
JNIEXPORT jstring JNICALL Java_swltest_HostHooks_arrayTexts(JNIEnv* env, jclass, jobjectArray array,
                                                            jint count) {
    // With count 3, the elements "a", "b" and "c" give "a|b|c", and a count of 0 gives an empty
    // string. A text that itself contains '|' cannot be told from two elements in the result.
    std::string joined;
    for (jint i = 0; i < count; ++i) {
        // The holder lives for one round of the loop, so it is destroyed before the next element
        // is fetched; its text has to be appended within the same round.
        const swl::scoped_array_text text(env, array, i);
        if (i > 0)
            joined += '|';
        joined += text.c_str() != nullptr ? text.c_str() : "<null>";
    }
    return env->NewStringUTF(joined.c_str());
}

} // extern "C"
