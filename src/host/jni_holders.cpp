/*
 * Turns Java strings, array elements and paths into UTF-8 in memory owned by C++, clearing Java
 * exceptions met on the way. utf16_units borrows a string's characters while a conversion runs;
 * java_text keeps the result in its own string, and scoped_utf16_path in a buffer of fixed size.
 * Both record a refused text separately from one that is merely absent. For paths the reason for a
 * failure travels through the last-error value, which the constructor reads after convert_path
 * returns.
 */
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

namespace {

// The string's own UTF-16 units, held for the span of one conversion.
class utf16_units {
  public:
    utf16_units(JNIEnv* env, jstring s)
        : env_(env), string_(s), length_(env->GetStringLength(s)),
          units_(env->GetStringChars(s, nullptr)) {
        // size() still reports the string's length after this failure, so data() must be tested
        // for null before the units are read.
        if (units_ == nullptr)
            clear_pending_exception(env, "GetStringChars");
    }
    ~utf16_units() {
        if (units_ != nullptr)
            env_->ReleaseStringChars(string_, units_);
    }
    utf16_units(const utf16_units&) = delete;
    utf16_units& operator=(const utf16_units&) = delete;

    const uint16_t* data() const { return units_; }
    size_t size() const { return static_cast<size_t>(length_); }

  private:
    JNIEnv* env_;
    jstring string_;
    jsize length_;
    const jchar* units_;
};

} // namespace

java_text::java_text(JNIEnv* env, jstring s) {
    if (s == nullptr)
        return;
    const utf16_units units(env, s);
    // A string the VM cannot hand over (memory ran out) is refused too.
    if (units.data() == nullptr) {
        refused_ = true;
        return;
    }
    present_ = utf16_to_utf8(units.data(), units.size(), text_);
    // A null jstring has returned before this point, so it is absent without being refused.
    refused_ = !present_;
}

jsize array_length(JNIEnv* env, jarray array) {
    return array != nullptr ? env->GetArrayLength(array) : 0;
}

namespace {

jstring array_element(JNIEnv* env, jobjectArray array, jsize index) {
    // GetObjectArrayElement would throw for an index outside the array. A null array has length 0,
    // so every index fails here and the array is not touched.
    if (index < 0 || index >= array_length(env, array))
        return nullptr;
    auto element = static_cast<jstring>(env->GetObjectArrayElement(array, index));
    if (clear_pending_exception(env, "GetObjectArrayElement"))
        return nullptr;
    return element;
}

} // namespace

// element_ is declared before text_ in the class and so is initialised first; text_ reads it, and
// swapping the two declarations would break this.
scoped_array_text::scoped_array_text(JNIEnv* env, jobjectArray array, jsize index)
    : element_(env, array_element(env, array, index)), text_(env, element_.get()) {}

namespace {

// Converts the string's own UTF-16 units, counted by its length, so an
// embedded zero or a missing terminator can never change the path.
bool convert_path(JNIEnv* env, jstring s, std::vector<char>& buffer) {
    if (s == nullptr) {
        set_last_error(EINVAL);
        return false;
    }
    const utf16_units units(env, s);
    if (units.data() == nullptr) {
        set_last_error(ENOMEM);
        return false;
    }
    return utf16_to_utf8(units.data(), units.size(), buffer.data(), buffer.size()) >= 0;
}

} // namespace

// A buffer_size of 0 still gets one zero byte, so c_str() points at a terminated empty text.
scoped_utf16_path::scoped_utf16_path(JNIEnv* env, jstring s, size_t buffer_size)
    : buffer_(buffer_size > 0 ? buffer_size : 1, '\0') {
    converted_ = convert_path(env, s, buffer_);
    if (converted_)
        return;
    // A null path (EINVAL) or one whose units could not be had (ENOMEM) is unconverted but not
    // refused.
    refused_ = last_error() == EILSEQ;
    // A conversion that stopped midway may have left the start of the path behind; zeroing keeps a
    // shortened path from being opened.
    std::memset(buffer_.data(), 0, buffer_.size());
    host_log("Last Error: %d\n", last_error());
    host_log_flush();
}

} // namespace swl
