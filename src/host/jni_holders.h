// RAII holders for what the JNI glue borrows from the VM, so every string and
// local reference is released on every path, plus the exception check that
// follows each lookup, allocation and callback.
#pragma once

#include <jni.h>

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace swl {

void log_native_exception(const char* what);

// Runs a native method's body so that no C++ exception reaches the VM: one
// that escapes is logged and the method answers `failure` (-1 by default).
template <typename Body> jint call_guarded(Body&& body, jint failure = -1) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        log_native_exception(e.what());
    } catch (...) {
        log_native_exception("unknown");
    }
    return failure;
}

// When a Java exception is pending: logs one line naming `what`, clears it
// and returns true. The library never leaves an exception pending.
bool clear_pending_exception(JNIEnv* env, const char* what);

template <typename T> class scoped_local_ref {
  public:
    scoped_local_ref(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
    ~scoped_local_ref() {
        if (ref_ != nullptr)
            env_->DeleteLocalRef(ref_);
    }
    scoped_local_ref(const scoped_local_ref&) = delete;
    scoped_local_ref& operator=(const scoped_local_ref&) = delete;

    T get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

  private:
    JNIEnv* env_;
    T ref_;
};

// A Java string argument as standard UTF-8, converted from its own UTF-16
// units by its length (never the VM's modified UTF-8, whose surrogate and
// zero bytes no device or file system reads as the host meant). A null
// jstring gives a null c_str() and an empty text(). A string holding U+0000
// or an unpaired surrogate is refused(): its method answers at once, with
// nothing sent.
class java_text {
  public:
    java_text(JNIEnv* env, jstring s);

    const char* c_str() const { return present_ ? text_.c_str() : nullptr; }
    const char* text() const { return text_.c_str(); }
    bool refused() const { return refused_; }

  private:
    std::string text_;
    bool present_ = false;
    bool refused_ = false;
};

// True when any of the texts was refused.
template <typename... Texts> bool any_refused(const Texts&... texts) {
    return (texts.refused() || ...);
}

// Element count of a Java array; 0 for a null array.
jsize array_length(JNIEnv* env, jarray array);

// The text of element `index` of a String[], as java_text makes it: null
// when the array is null, the index lies outside it (a count from the host
// may exceed the array) or the element is null. The element's local
// reference is released when the holder goes.
class scoped_array_text {
  public:
    scoped_array_text(JNIEnv* env, jobjectArray array, jsize index);

    const char* c_str() const { return text_.c_str(); }
    const char* text() const { return text_.text(); }
    bool refused() const { return text_.refused(); }

  private:
    scoped_local_ref<jstring> element_;
    java_text text_;
};

// A file path taken as UTF-16 by its length and converted to UTF-8 into a
// zero-filled buffer of `buffer_size` bytes, terminator included. A path that
// is null, does not convert or does not fit leaves the buffer empty, after
// the line "Last Error: %d\n" and a flush of standard output. One holding
// U+0000 or an unpaired surrogate is also refused(): its method answers -40
// at once.
class scoped_utf16_path {
  public:
    scoped_utf16_path(JNIEnv* env, jstring s, size_t buffer_size);

    const char* c_str() const { return buffer_.data(); }
    bool converted() const { return converted_; }
    bool refused() const { return refused_; }

  private:
    std::vector<char> buffer_;
    bool converted_ = false;
    bool refused_ = false;
};

} // namespace swl
