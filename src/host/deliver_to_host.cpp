/*
 * Passes blocks of bytes to methods of the Java host object, each as a new Java byte array. Two
 * routes meet in call_with_bytes: deliver_to_host reads the VM, the object and the method id from
 * process-wide atomics and finds an env for the thread it runs on, while deliver_on_caller uses
 * the env it is given and looks its method up on each call. The atomics must be stored first,
 * because a null in any that a route needs drops the record without a log line.
 */
#include "host/deliver_to_host.h"

#include "host/host_binding.h"
#include "host/jni_holders.h"

namespace swl {

namespace {

// The env of this thread for the span of one record: a thread the VM already
// knows keeps its attachment; a native thread is attached here and detached
// when the record is done.
class attached_env {
  public:
    explicit attached_env(JavaVM* vm) : vm_(vm) {
        void* env = nullptr;
        const jint got = vm->GetEnv(&env, JNI_VERSION_1_6);
        // Any other answer, such as an unsupported version or a failed attach, leaves env_ null,
        // and deliver_to_host then drops the record.
        if (got == JNI_OK) {
            env_ = static_cast<JNIEnv*>(env);
        } else if (got == JNI_EDETACHED && vm->AttachCurrentThread(&env, nullptr) == JNI_OK) {
            env_ = static_cast<JNIEnv*>(env);
            // Only an attachment made here is undone. Detaching a thread that was already attached
            // would take the env away from code still using it.
            attached_here_ = true;
        }
    }
    ~attached_env() {
        if (attached_here_)
            vm_->DetachCurrentThread();
    }
    attached_env(const attached_env&) = delete;
    attached_env& operator=(const attached_env&) = delete;

    JNIEnv* get() const { return env_; }

  private:
    JavaVM* vm_;
    JNIEnv* env_ = nullptr;
    bool attached_here_ = false;
};

void call_with_bytes(JNIEnv* env, jobject target, jmethodID method, const uint8_t* bytes,
                     int32_t count, const char* what) {
    // A call into Java with an exception pending is undefined; never make one.
    clear_pending_exception(env, "an earlier call");
    // A native thread that stays attached has no return to Java that would free its local
    // references, so the holder releases the array after each record.
    scoped_local_ref<jbyteArray> array(env, env->NewByteArray(count));
    if (!array) {
        clear_pending_exception(env, "NewByteArray");
        return;
    }
    env->SetByteArrayRegion(array.get(), 0, count, reinterpret_cast<const jbyte*>(bytes));
    if (clear_pending_exception(env, "SetByteArrayRegion"))
        return;
    env->CallVoidMethod(target, method, array.get());
    // An exception thrown by the host's callback stops here, so the worker that delivered the
    // record can carry on.
    clear_pending_exception(env, what);
}

jmethodID method_for(host_callback which) {
    switch (which) {
    case host_callback::firmware_progress:
        return fw_progress_method.load();
    case host_callback::search:
        return search_method.load();
    }
    // Reached only with a value outside the enum; the null id makes deliver_to_host return early.
    return nullptr;
}

const char* name_of(host_callback which) {
    return which == host_callback::search ? "bcast_search_callback" : "firmware_upgrade_callback";
}

} // namespace

void deliver_to_host(host_callback which, const uint8_t* bytes, int32_t count) {
    JavaVM* vm = host_vm.load();
    jobject target = host_object.load();
    jmethodID method = method_for(which);
    if (vm == nullptr || target == nullptr || method == nullptr)
        return;
    if (count <= 0 || bytes == nullptr)
        return;
    // This holder outlives call_with_bytes, so the array's local reference is released before the
    // thread is detached.
    attached_env env(vm);
    if (env.get() == nullptr)
        return;
    call_with_bytes(env.get(), target, method, bytes, count, name_of(which));
}

void deliver_on_caller(JNIEnv* env, const uint8_t* bytes, int32_t count) {
    jobject target = host_object.load();
    if (target == nullptr || count <= 0 || bytes == nullptr)
        return;
    scoped_local_ref<jclass> cls(env, env->GetObjectClass(target));
    if (!cls) {
        clear_pending_exception(env, "GetObjectClass");
        return;
    }
    jmethodID method = env->GetMethodID(cls.get(), "get_info_callback", "([B)V");
    // A failed lookup leaves a Java error pending as well as returning null, so it is cleared
    // before control goes back.
    if (method == nullptr) {
        clear_pending_exception(env, "GetMethodID get_info_callback");
        return;
    }
    call_with_bytes(env, target, method, bytes, count, "get_info_callback");
}

} // namespace swl
