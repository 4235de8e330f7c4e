// A stand-in for the JVM, for loading the library where no JVM can run (a
// Windows build under Wine): a JNIEnv and JavaVM of our own with just the
// functions the library's glue calls, a small heap of strings, arrays and
// host objects, and a log of every callback the library makes. Every other
// table slot aborts loudly, as does any breach of the JNI rules it can see:
// a stale or foreign reference, a local reference or JNIEnv used on a thread
// it does not belong to, a call into Java with an exception pending.
//
// One per process, like a real VM; the thread that makes it is its main
// thread and is attached from the start.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace swl_test {

struct callback_record {
    std::string callback;       // the method's name, e.g. "bcast_search_callback"
    std::vector<uint8_t> bytes; // the byte array it was given
    const void* target;         // the object it was called on (see object_of)
    bool on_main_thread;
};

class fake_jvm {
  public:
    // The VM's state is never freed: the library keeps global references and
    // may deliver from its exit handlers, and a real VM outlives all of it.
    fake_jvm();
    fake_jvm(const fake_jvm&) = delete;
    fake_jvm& operator=(const fake_jvm&) = delete;

    // The calling thread's environment; the thread must be attached.
    JNIEnv* env();

    // Local references of the calling thread, as a Java caller would pass them.
    jstring new_string(const std::u16string& text);
    jobjectArray new_string_array(const std::vector<std::u16string>& texts);
    // An object whose class has the named "([B)V" methods among
    // bcast_search_callback, firmware_upgrade_callback and get_info_callback.
    jobject new_host(std::initializer_list<const char*> callbacks);

    // The object a reference names, to compare a record's target with.
    const void* object_of(jobject ref);

    std::vector<callback_record> records();
    void clear_records();

    size_t live_local_refs();
    size_t live_global_refs();
    // String contents handed out by Get*Chars and not yet released.
    size_t pinned_texts();
    int attaches();
    int detaches();
    // Method names looked up with GetMethodID, found or not, in order.
    std::vector<std::string> method_lookups();
};

} // namespace swl_test
