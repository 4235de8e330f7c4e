#include "host/host_binding.h"

#include "host/jni_holders.h"
#include "host/log.h"
#include "host/process_slots.h"

namespace swl {

std::atomic<JavaVM*> host_vm{nullptr};
std::atomic<jobject> host_object{nullptr};
std::atomic<jmethodID> fw_progress_method{nullptr};
std::atomic<jmethodID> search_method{nullptr};

namespace {

constexpr const char* callback_signature = "([B)V";

jmethodID lookup_callback(JNIEnv* env, jobject object, const char* name) {
    if (object == nullptr)
        return nullptr;
    scoped_local_ref<jclass> cls(env, env->GetObjectClass(object));
    if (!cls) {
        clear_pending_exception(env, "GetObjectClass");
        return nullptr;
    }
    jmethodID method = env->GetMethodID(cls.get(), name, callback_signature);
    // A missing method throws NoSuchMethodError; absence is an answer here.
    if (env->ExceptionCheck())
        env->ExceptionClear();
    return method;
}

// The first start-up's object stays the host: a later start-up from another
// object must not free a reference that a worker may be delivering to.
void keep_host_object(JNIEnv* env, jobject caller) {
    if (host_object.load() != nullptr || caller == nullptr)
        return;
    jobject global = env->NewGlobalRef(caller);
    if (global == nullptr) {
        clear_pending_exception(env, "NewGlobalRef");
        return;
    }
    jobject expected = nullptr;
    if (!host_object.compare_exchange_strong(expected, global))
        env->DeleteGlobalRef(global);
}

} // namespace

int host_bind(JNIEnv* env, jobject caller) {
    url_scheme.store("https");
    JavaVM* vm = nullptr;
    if (env->GetJavaVM(&vm) == JNI_OK && vm != nullptr) {
        host_vm.store(vm);
        keep_host_object(env, caller);
    }
    jobject host = host_object.load();
    if (host == nullptr)
        return -1;
    fw_progress_method.store(lookup_callback(env, host, "firmware_upgrade_callback"));
    return 0;
}

bool has_callback(JNIEnv* env, jobject caller, const char* name) {
    return lookup_callback(env, caller, name) != nullptr;
}

int bind_search_method(JNIEnv* env, jobject caller) {
    if (!has_callback(env, caller, "bcast_search_callback")) {
        host_log("miss bcast_search_callback\n");
        return -1;
    }
    // Records go to host_object, so its own class must have the method; without
    // it (or before start-up) every record would be dropped while the search
    // reported success.
    jobject host = host_object.load();
    jmethodID method =
        host != nullptr ? lookup_callback(env, host, "bcast_search_callback") : nullptr;
    if (method == nullptr) {
        host_log("miss bcast_search_callback\n");
        return -1;
    }
    search_method.store(method);
    return 0;
}

} // namespace swl
