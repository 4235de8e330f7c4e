// The library's native methods as the stand-in calls them: each looked up by
// its JNI name and typed from the header javac makes of the Java class, so a
// call here has exactly the Java declaration's parameters.
#pragma once

#include <jni.h>

#include <string>

#include "com_vorn_gridyard_net_cmd_NewVornCommandHandler.h"
#include "native_library.h"

namespace swl_test {

#define SWL_JNI_NAME(method) Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_##method

// The export `name` as a pointer of the declared type F; null when missing.
template <typename F> F* native_method(const native_library& library, const char* name) {
    return reinterpret_cast<F*>(library.symbol(name));
}

// SWL_NATIVE(library, dll_1verify_1password): the typed export, or null.
#define SWL_NATIVE(library, method)                                                                \
    ::swl_test::native_method<decltype(SWL_JNI_NAME(method))>(                                     \
        library, "Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_" #method)

} // namespace swl_test
