#include "host/jni_holders.h"

#include <cerrno>
#include <cstring>

#include "host/log.h"
#include "platform/last_error.h"
#include "platform/text_convert.h"

namespace swl {

void log_native_exception(const char* what) {
    host_log("native method failed: %s\n", what);
    host_log_flush();
}

bool clear_pending_exception(JNIEnv* env, const char* what) {
    if (!env->ExceptionCheck())
        return false;
    env->ExceptionClear();
    host_log("java exception cleared after %s\n", what);
    return true;
}

scoped_utf_chars::scoped_utf_chars(JNIEnv* env, jstring s)
    : env_(env), string_(s), chars_(nullptr) {
    if (s == nullptr)
        return;
    chars_ = env->GetStringUTFChars(s, nullptr);
    if (chars_ == nullptr)
        clear_pending_exception(env, "GetStringUTFChars");
}

scoped_utf_chars::~scoped_utf_chars() {
    if (chars_ != nullptr)
        env_->ReleaseStringUTFChars(string_, chars_);
}

jsize array_length(JNIEnv* env, jarray array) {
    return array != nullptr ? env->GetArrayLength(array) : 0;
}

namespace {

jstring array_element(JNIEnv* env, jobjectArray array, jsize index) {
    if (index < 0 || index >= array_length(env, array))
        return nullptr;
    auto element = static_cast<jstring>(env->GetObjectArrayElement(array, index));
    if (clear_pending_exception(env, "GetObjectArrayElement"))
        return nullptr;
    return element;
}

} // namespace

scoped_array_text::scoped_array_text(JNIEnv* env, jobjectArray array, jsize index)
    : element_(env, array_element(env, array, index)), chars_(env, element_.get()) {}

namespace {

// Converts the string's own UTF-16 units, counted by its length, so an
// embedded zero or a missing terminator can never change the path.
bool convert_path(JNIEnv* env, jstring s, std::vector<char>& buffer) {
    if (s == nullptr) {
        set_last_error(EINVAL);
        return false;
    }
    const jsize length = env->GetStringLength(s);
    const jchar* units = env->GetStringChars(s, nullptr);
    if (units == nullptr) {
        clear_pending_exception(env, "GetStringChars");
        set_last_error(ENOMEM);
        return false;
    }
    const int written =
        utf16_to_utf8(units, static_cast<size_t>(length), buffer.data(), buffer.size());
    env->ReleaseStringChars(s, units);
    return written >= 0;
}

} // namespace

scoped_utf16_path::scoped_utf16_path(JNIEnv* env, jstring s, size_t buffer_size)
    : buffer_(buffer_size > 0 ? buffer_size : 1, '\0') {
    converted_ = convert_path(env, s, buffer_);
    if (converted_)
        return;
    std::memset(buffer_.data(), 0, buffer_.size());
    host_log("Last Error: %d\n", last_error());
    host_log_flush();
}

} // namespace swl
