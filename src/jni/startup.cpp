#include "jni/startup.h"

#include <curl/curl.h>

#include <mutex>

#include "host/host_binding.h"
#include "ops/fw_device_registry.h"
#include "platform/sockets_layer.h"
#include "transport/upload_source_registry.h"

namespace swl {

namespace {

// libcurl counts its global starts; one is enough for the process.
void curl_start_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

} // namespace

int dll_initialize(JNIEnv* env, jobject caller) {
    if (sockets_layer_start() != 0)
        return -1;
    if (host_bind(env, caller) != 0) {
        sockets_layer_cleanup(); // the host will not call dll_finished after a failed start
        return -1;
    }
    curl_start_once();
    upload_source_registry_create();
    fw_device_registry_create();
    return host_object.load() != nullptr ? 0 : -1;
}

int dll_finished() {
    return sockets_layer_cleanup();
}

} // namespace swl
