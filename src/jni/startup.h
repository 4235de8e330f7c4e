// Start-up and shut-down of the library, apart from their JNI entry points so
// that tests can run them directly.
#pragma once

#include <jni.h>

namespace swl {

// 0 when the library is ready, -1 when the sockets layer does not start
// (nothing else is done then) or no host object could be kept. A second call
// keeps the first call's host object, libcurl state and registries.
int dll_initialize(JNIEnv* env, jobject caller);

// Balances one start of the sockets layer: 0, or -1 when none is outstanding.
int dll_finished();

} // namespace swl
