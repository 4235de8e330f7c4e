// The Java side of the process-wide state: the VM, the host object and the
// callback method ids. Only the JNI glue and the host folder include this;
// workers deliver through deliver_to_host.h.
#pragma once

#include <jni.h>

#include <atomic>
#include <cstdint>

namespace swl {

extern std::atomic<JavaVM*> host_vm;
// Global reference to the object that started the library; every callback
// goes to it. Made once and kept until the process ends.
extern std::atomic<jobject> host_object;
// Method ids are looked up on host_object's own class, so a host subclass
// that overrides a callback is the one called.
extern std::atomic<jmethodID> fw_progress_method;
extern std::atomic<jmethodID> search_method;

// The host half of start-up: url_scheme, host_vm, host_object and
// fw_progress_method. 0 when host_object is set afterwards, else -1.
int host_bind(JNIEnv* env, jobject caller);

// True when the caller's class has the byte-array callback `name`; a lookup
// failure is cleared, never left pending.
bool has_callback(JNIEnv* env, jobject caller, const char* name);

// Discovery start: checks that the caller has bcast_search_callback and points
// search_method at host_object's own method. When either is missing (also
// before start-up) it logs "miss bcast_search_callback\n" and returns -1.
int bind_search_method(JNIEnv* env, jobject caller);

// Hands the bytes to host_object's get_info_callback on the calling Java
// thread with its own env. Nothing is delivered for a count of 0 or less.
void deliver_on_caller(JNIEnv* env, const uint8_t* bytes, int32_t count);

} // namespace swl
