/*
 * Plays the part of a Java VM inside a native process: it fills the JNIEnv and JavaVM function
 * tables with its own functions and aborts with a message on the misuse it detects. A handle given
 * to JNI code is really a pointer to a ref, which names an object on the heap, and it is looked up
 * among the live refs before it is read. One vm_state serves all threads under its lock, while the
 * env, attached flag and pending exception belong to each thread. The fake_jvm constructor must
 * run first and its thread counts as the main one; other threads must attach before they use an
 * env. Tests make strings, arrays and hosts through fake_jvm, pass the handles to native code,
 * then read back callback records and counts.
 */
#include "fake_jvm.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <utility>

namespace swl_test {

namespace {

// Ends the whole process, so code after a check can rely on the check having held. The flush comes
// first because abort need not write out buffered streams.
[[noreturn]] void fail(const char* what, const char* detail = "") {
    std::fprintf(stderr, "fake JVM: %s%s\n", what, detail);
    std::fflush(stderr);
    std::abort();
}

// Slots the library must never call: each names its own index in the table.
template <size_t N> void JNICALL unused_env_slot() {
    // The index is a template argument because a caller passes nothing that tells which slot it
    // went through.
    std::fprintf(stderr,
                 "fake JVM: JNIEnv function %zu (counted from 0 in jni.h) is not provided\n", N);
    fail("unprovided JNIEnv function called");
}
template <size_t N> void JNICALL unused_vm_slot() {
    std::fprintf(stderr,
                 "fake JVM: JavaVM function %zu (counted from 0 in jni.h) is not provided\n", N);
    fail("unprovided JavaVM function called");
}

using slot_fn = void(JNICALL*)();

template <typename Table, size_t... I>
void fill_aborting(Table& table, slot_fn (*pick)(size_t), std::index_sequence<I...>) {
    void* raw[sizeof...(I)] = {reinterpret_cast<void*>(pick(I))...};
    static_assert(sizeof raw == sizeof(Table), "a JNI table is all pointers");
    std::memcpy(&table, raw, sizeof raw);
}

// Turns a run-time index into one of the template's instances through an array holding one per
// index. Nothing checks the range, so i must be below sizeof...(I).
template <size_t... I> slot_fn env_slot_at(size_t i, std::index_sequence<I...>) {
    static constexpr std::array<slot_fn, sizeof...(I)> slots = {&unused_env_slot<I>...};
    return slots[i];
}
template <size_t... I> slot_fn vm_slot_at(size_t i, std::index_sequence<I...>) {
    static constexpr std::array<slot_fn, sizeof...(I)> slots = {&unused_vm_slot<I>...};
    return slots[i];
}

// With 8-byte pointers, the JavaVM table of three reserved entries and five functions takes 64
// bytes, which gives 8 slots.
constexpr size_t env_slots = sizeof(JNINativeInterface_) / sizeof(void*);
constexpr size_t vm_slots = sizeof(JNIInvokeInterface_) / sizeof(void*);

enum class kind { klass, host, string, byte_array, object_array };

// One struct for each kind, with only that kind's fields in use: text for a string, bytes for a
// byte array, elements for an object array, klass for a host, methods for a class. The raw
// pointers own nothing; the heap in vm_state keeps every object until the process ends.
struct object {
    kind k;
    std::vector<jchar> text;
    std::vector<jbyte> bytes;
    std::vector<object*> elements;
    const object* klass = nullptr;
    std::set<std::string> methods;
};

// What a jobject points to here. Several refs may name one object, so equal objects can have
// different handles; a local ref is bound to the thread that made it.
struct ref {
    object* target;
    bool global;
    std::thread::id thread;
};

constexpr const char* callback_names[] = {"bcast_search_callback", "firmware_upgrade_callback",
                                          "get_info_callback"};
struct method_entry {
    const char* name;
};
// The address of an entry serves as the jmethodID, so one callback name has the same id on every
// host.
method_entry method_entries[] = {{callback_names[0]}, {callback_names[1]}, {callback_names[2]}};

// The env sits inside the thread's own state, so its address differs from thread to thread and
// check_env can tell whose it is.
struct thread_state {
    JNIEnv_ env{};
    bool attached = false;
    std::string pending; // the pending exception's class, empty when none
};
thread_local thread_state this_thread;

// The lock guards the heap, refs, pinned texts, records, lookups and counts; the function tables
// are filled once by the constructor. Objects are held by pointer, so their addresses stay fixed
// as the heap grows.
struct vm_state {
    std::mutex lock;
    std::deque<std::unique_ptr<object>> heap;
    std::unordered_set<ref*> refs;
    std::map<const void*, object*> pinned;
    std::vector<callback_record> records;
    std::vector<std::string> lookups;
    std::thread::id main_thread;
    int attaches = 0;
    int detaches = 0;
    JNINativeInterface_ env_table{};
    JNIInvokeInterface_ vm_table{};
    JavaVM_ vm{};
};
// Null until the first fake_jvm is built and never freed, so object addresses stay comparable to
// the end and a second VM is refused.
vm_state* vm = nullptr;

// Compares addresses, which catches an env carried over from another thread. The attached flag
// catches one kept after a detach, when its memory is still there.
void check_env(JNIEnv* env) {
    if (vm == nullptr)
        fail("JNI call with no VM");
    if (env != &this_thread.env || !this_thread.attached)
        fail("JNIEnv used on a thread it does not belong to");
}

// Caller holds vm->lock. The heap keeps ownership of the result.
object* new_object(kind k) {
    vm->heap.push_back(std::make_unique<object>());
    vm->heap.back()->k = k;
    return vm->heap.back().get();
}

// Caller holds vm->lock. Each call makes a new handle, even for an object that has others, and
// each must be deleted on its own.
jobject make_ref(object* target, bool global) {
    if (target == nullptr)
        return nullptr;
    auto* r = new ref{target, global, std::this_thread::get_id()};
    vm->refs.insert(r);
    return reinterpret_cast<jobject>(r);
}

// The object a reference names; null for null. Caller holds vm->lock.
object* resolve(jobject handle) {
    if (handle == nullptr)
        return nullptr;
    // The pointer value is searched for before anything is read through it, so a deleted handle is
    // caught without touching freed memory.
    auto* r = reinterpret_cast<ref*>(handle);
    if (vm->refs.count(r) == 0)
        fail("stale or unknown reference used");
    if (!r->global && r->thread != std::this_thread::get_id())
        fail("local reference used on a thread it does not belong to");
    return r->target;
}

// Unlike resolve, refuses null as well, so the result can be used untested. Caller holds vm->lock.
object* resolve_kind(jobject handle, kind k, const char* what) {
    object* o = resolve(handle);
    if (o == nullptr)
        fail("null reference given to ", what);
    if (o->k != k)
        fail("reference of the wrong kind given to ", what);
    return o;
}

// Nothing is thrown in the C++ sense: the JNI function returns normally and the name stays set on
// this thread until ExceptionClear or a detach.
void throw_pending(const char* exception_class) {
    this_thread.pending = exception_class;
}

// The delete, release and exception functions leave this check out, so that native code can clean
// up while an exception is pending.
void check_no_pending(const char* what) {
    if (!this_thread.pending.empty())
        fail("called with an exception pending: ", what);
}

// A terminated copy of a string's characters, recorded with the string it
// came from so that its release can be checked. Caller holds vm->lock.
template <typename Char, typename Text>
const Char* hand_out(object* o, const Text& text, jboolean* is_copy) {
    // The empty parentheses zero the array, so the one extra element is the terminator: 3
    // characters take 4 elements, the last 0.
    auto* copy = new Char[text.size() + 1]();
    std::copy(text.begin(), text.end(), copy);
    // Each call hands out a fresh copy under its own key, so two gets on one string need two
    // releases.
    vm->pinned[copy] = o;
    if (is_copy != nullptr)
        *is_copy = JNI_TRUE;
    return copy;
}

// Frees characters hand_out gave for this string; any others are a fault of
// the caller. Caller holds vm->lock.
template <typename Char> void take_back(jstring s, const Char* chars, const char* what) {
    // Compares objects, not handles: the characters may be released through another reference to
    // the same string, but not through a different string.
    object* o = resolve_kind(s, kind::string, what);
    auto it = vm->pinned.find(chars);
    if (it == vm->pinned.end() || it->second != o)
        fail(what, " given characters this string did not hand out");
    vm->pinned.erase(it);
    delete[] chars;
}

// ---- JNIEnv functions ----

jint JNICALL get_java_vm(JNIEnv* env, JavaVM** out) {
    check_env(env);
    *out = &vm->vm;
    return JNI_OK;
}

jobject JNICALL new_global_ref(JNIEnv* env, jobject obj) {
    check_env(env);
    std::lock_guard<std::mutex> hold(vm->lock);
    // The reference passed in stays live; a local one must still be deleted or go with its thread.
    return make_ref(resolve(obj), true);
}

void JNICALL delete_global_ref(JNIEnv* env, jobject obj) {
    check_env(env);
    std::lock_guard<std::mutex> hold(vm->lock);
    if (obj == nullptr)
        return;
    // Called only for its checks, which must pass before r->global is read below.
    resolve(obj);
    auto* r = reinterpret_cast<ref*>(obj);
    if (!r->global)
        fail("DeleteGlobalRef given a local reference");
    // Leaves the set before it is freed, so a later use of the handle is reported as stale.
    vm->refs.erase(r);
    delete r;
}

void JNICALL delete_local_ref(JNIEnv* env, jobject obj) {
    check_env(env);
    std::lock_guard<std::mutex> hold(vm->lock);
    if (obj == nullptr)
        return;
    resolve(obj);
    auto* r = reinterpret_cast<ref*>(obj);
    if (r->global)
        fail("DeleteLocalRef given a global reference");
    vm->refs.erase(r);
    delete r;
}

jclass JNICALL get_object_class(JNIEnv* env, jobject obj) {
    check_env(env);
    check_no_pending("GetObjectClass");
    std::lock_guard<std::mutex> hold(vm->lock);
    object* o = resolve_kind(obj, kind::host, "GetObjectClass");
    // A new local reference each time, counted as live until it is deleted or its thread detaches.
    return static_cast<jclass>(make_ref(const_cast<object*>(o->klass), false));
}

// Finds a method only when its signature is "([B)V", a byte array in and nothing out, and the
// host's class was given that name. Otherwise it returns null with NoSuchMethodError pending,
// which the caller must clear before most other calls.
jmethodID JNICALL get_method_id(JNIEnv* env, jclass cls, const char* name, const char* sig) {
    check_env(env);
    check_no_pending("GetMethodID");
    std::lock_guard<std::mutex> hold(vm->lock);
    object* c = resolve_kind(cls, kind::klass, "GetMethodID");
    // Noted before the match is tried, so failed lookups are listed too.
    vm->lookups.emplace_back(name);
    if (std::strcmp(sig, "([B)V") == 0 && c->methods.count(name) != 0) {
        for (method_entry& m : method_entries)
            if (std::strcmp(m.name, name) == 0)
                return reinterpret_cast<jmethodID>(&m);
    }
    throw_pending("java/lang/NoSuchMethodError");
    return nullptr;
}

const jchar* JNICALL get_string_chars(JNIEnv* env, jstring s, jboolean* is_copy) {
    check_env(env);
    check_no_pending("GetStringChars");
    std::lock_guard<std::mutex> hold(vm->lock);
    object* o = resolve_kind(s, kind::string, "GetStringChars");
    return hand_out<jchar>(o, o->text, is_copy);
}

void JNICALL release_string_chars(JNIEnv* env, jstring s, const jchar* chars) {
    check_env(env);
    std::lock_guard<std::mutex> hold(vm->lock);
    take_back(s, chars, "ReleaseStringChars");
}

jsize JNICALL get_string_length(JNIEnv* env, jstring s) {
    check_env(env);
    check_no_pending("GetStringLength");
    std::lock_guard<std::mutex> hold(vm->lock);
    // Counts UTF-16 units, so a character above U+FFFF counts as 2.
    return jsize(resolve_kind(s, kind::string, "GetStringLength")->text.size());
}

// The VM's modified UTF-8: each UTF-16 unit on its own, U+0000 as two bytes.
std::string modified_utf8(const std::vector<jchar>& text) {
    std::string out;
    for (jchar u : text) {
        // Zero is kept out of this branch and falls to the next, where it becomes C0 80; a zero
        // byte would end the text early for C code.
        if (u != 0 && u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            // U+20AC gives E2 82 AC. Surrogates also come here one by one, so a pair takes six
            // bytes where standard UTF-8 uses four.
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

const char* JNICALL get_string_utf_chars(JNIEnv* env, jstring s, jboolean* is_copy) {
    check_env(env);
    check_no_pending("GetStringUTFChars");
    std::lock_guard<std::mutex> hold(vm->lock);
    object* o = resolve_kind(s, kind::string, "GetStringUTFChars");
    return hand_out<char>(o, modified_utf8(o->text), is_copy);
}

void JNICALL release_string_utf_chars(JNIEnv* env, jstring s, const char* chars) {
    check_env(env);
    std::lock_guard<std::mutex> hold(vm->lock);
    take_back(s, chars, "ReleaseStringUTFChars");
}

jsize JNICALL get_string_utf_length(JNIEnv* env, jstring s) {
    check_env(env);
    check_no_pending("GetStringUTFLength");
    std::lock_guard<std::mutex> hold(vm->lock);
    // Bytes of the encoded form without the terminator, found by encoding the text again.
    return jsize(modified_utf8(resolve_kind(s, kind::string, "GetStringUTFLength")->text).size());
}

jsize JNICALL get_array_length(JNIEnv* env, jarray array) {
    check_env(env);
    check_no_pending("GetArrayLength");
    std::lock_guard<std::mutex> hold(vm->lock);
    // Plain resolve, since two kinds of array are accepted; that leaves the null check to be made
    // here.
    object* o = resolve(array);
    if (o == nullptr)
        fail("null reference given to GetArrayLength");
    if (o->k == kind::byte_array)
        return jsize(o->bytes.size());
    if (o->k == kind::object_array)
        return jsize(o->elements.size());
    fail("GetArrayLength given something that is not an array");
}

jobject JNICALL get_object_array_element(JNIEnv* env, jobjectArray array, jsize index) {
    check_env(env);
    check_no_pending("GetObjectArrayElement");
    std::lock_guard<std::mutex> hold(vm->lock);
    object* o = resolve_kind(array, kind::object_array, "GetObjectArrayElement");
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    if (index < 0 || size_t(index) >= o->elements.size()) {
        throw_pending("java/lang/ArrayIndexOutOfBoundsException");
        return nullptr;
    }
    // Walking an array leaves one live local reference per element unless the caller deletes each
    // in turn.
    return make_ref(o->elements[size_t(index)], false);
}

jbyteArray JNICALL new_byte_array(JNIEnv* env, jsize length) {
    check_env(env);
    check_no_pending("NewByteArray");
    std::lock_guard<std::mutex> hold(vm->lock);
    if (length < 0) {
        throw_pending("java/lang/NegativeArraySizeException");
        return nullptr;
    }
    // Length 0 is allowed, and the bytes start as zero, as in Java.
    object* o = new_object(kind::byte_array);
    o->bytes.assign(size_t(length), 0);
    return static_cast<jbyteArray>(make_ref(o, false));
}

void JNICALL set_byte_array_region(JNIEnv* env, jbyteArray array, jsize start, jsize length,
                                   const jbyte* bytes) {
    check_env(env);
    check_no_pending("SetByteArrayRegion");
    std::lock_guard<std::mutex> hold(vm->lock);
    object* o = resolve_kind(array, kind::byte_array, "SetByteArrayRegion");
    // The sum is taken in size_t because two large jsize values could overflow. For a 4-byte
    // array, start 2 with length 2 passes and length 3 throws; on a throw nothing is copied.
    if (start < 0 || length < 0 || size_t(start) + size_t(length) > o->bytes.size()) {
        throw_pending("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    std::copy(bytes, bytes + length, o->bytes.begin() + start);
}

// Runs no Java: the call is checked and then recorded. Just one argument is read, which fits the
// only signature GetMethodID accepts.
void JNICALL call_void_method_v(JNIEnv* env, jobject obj, jmethodID method, va_list args) {
    check_env(env);
    check_no_pending("CallVoidMethod");
    jobject arg = va_arg(args, jobject);
    std::lock_guard<std::mutex> hold(vm->lock);
    object* target = resolve_kind(obj, kind::host, "CallVoidMethod");
    auto* entry = reinterpret_cast<method_entry*>(method);
    // The id is compared by address with the table before its name is read, so a made-up id is not
    // followed.
    if (entry < std::begin(method_entries) || entry >= std::end(method_entries))
        fail("CallVoidMethod given a method id the VM did not hand out");
    if (target->klass->methods.count(entry->name) == 0)
        fail("CallVoidMethod given a method of another class: ", entry->name);
    object* array = resolve_kind(arg, kind::byte_array, "a callback");
    // The bytes are copied, so the record outlives changes to the array and deletion of its
    // reference. The host is stored as its object address, comparable with what object_of returns.
    vm->records.push_back({entry->name,
                           std::vector<uint8_t>(array->bytes.begin(), array->bytes.end()), target,
                           std::this_thread::get_id() == vm->main_thread});
}

void JNICALL call_void_method(JNIEnv* env, jobject obj, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    call_void_method_v(env, obj, method, args);
    va_end(args);
}

jboolean JNICALL exception_check(JNIEnv* env) {
    check_env(env);
    return this_thread.pending.empty() ? JNI_FALSE : JNI_TRUE;
}

void JNICALL exception_clear(JNIEnv* env) {
    check_env(env);
    this_thread.pending.clear();
}

// ---- JavaVM functions ----

void check_vm(JavaVM* java_vm) {
    if (vm == nullptr || java_vm != &vm->vm)
        fail("JavaVM call on an unknown VM");
}

// Never attaches: a detached thread gets null and JNI_EDETACHED. The version is checked first, and
// only 0x00010001 to 0x00010008 pass.
jint JNICALL get_env(JavaVM* java_vm, void** out, jint version) {
    check_vm(java_vm);
    if (version < JNI_VERSION_1_1 || version > JNI_VERSION_1_8) {
        *out = nullptr;
        return JNI_EVERSION;
    }
    *out = this_thread.attached ? &this_thread.env : nullptr;
    return this_thread.attached ? JNI_OK : JNI_EDETACHED;
}

jint JNICALL attach_current_thread(JavaVM* java_vm, void** out, void* /*args*/) {
    check_vm(java_vm);
    // A thread already attached gets the same env back and is not counted again, so one detach
    // undoes any number of attaches.
    if (!this_thread.attached) {
        this_thread.env.functions = &vm->env_table;
        this_thread.attached = true;
        std::lock_guard<std::mutex> hold(vm->lock);
        ++vm->attaches;
    }
    *out = &this_thread.env;
    return JNI_OK;
}

jint JNICALL detach_current_thread(JavaVM* java_vm) {
    check_vm(java_vm);
    if (!this_thread.attached)
        return JNI_EDETACHED;
    std::lock_guard<std::mutex> hold(vm->lock);
    if (std::this_thread::get_id() == vm->main_thread)
        fail("DetachCurrentThread on the thread that made the VM");
    // As a VM does: the thread's remaining local references go with it.
    for (auto it = vm->refs.begin(); it != vm->refs.end();) {
        ref* r = *it;
        if (!r->global && r->thread == std::this_thread::get_id()) {
            // erase gives the next position, which keeps the loop valid while entries are removed;
            // r was saved beforehand so that it can still be freed.
            it = vm->refs.erase(it);
            delete r;
        } else {
            ++it;
        }
    }
    // From here check_env refuses this thread's env, and clearing the exception keeps it from
    // showing up after a later attach.
    this_thread.attached = false;
    this_thread.pending.clear();
    ++vm->detaches;
    return JNI_OK;
}

} // namespace

fake_jvm::fake_jvm() {
    if (vm != nullptr)
        fail("only one VM per process");
    // The state lives in the file's global, not in the fake_jvm object, which is how the plain JNI
    // functions reach it.
    vm = new vm_state;
    vm->main_thread = std::this_thread::get_id();
    // Every slot first gets an aborting function; the assignments below then replace those the
    // fake provides.
    fill_aborting(
        vm->env_table,
        [](size_t i) { return env_slot_at(i, std::make_index_sequence<env_slots>{}); },
        std::make_index_sequence<env_slots>{});
    fill_aborting(
        vm->vm_table, [](size_t i) { return vm_slot_at(i, std::make_index_sequence<vm_slots>{}); },
        std::make_index_sequence<vm_slots>{});

    JNINativeInterface_& e = vm->env_table;
    e.GetJavaVM = get_java_vm;
    e.NewGlobalRef = new_global_ref;
    e.DeleteGlobalRef = delete_global_ref;
    e.DeleteLocalRef = delete_local_ref;
    e.GetObjectClass = get_object_class;
    e.GetMethodID = get_method_id;
    e.GetStringChars = get_string_chars;
    e.ReleaseStringChars = release_string_chars;
    e.GetStringLength = get_string_length;
    e.GetStringUTFChars = get_string_utf_chars;
    e.ReleaseStringUTFChars = release_string_utf_chars;
    e.GetStringUTFLength = get_string_utf_length;
    e.GetArrayLength = get_array_length;
    e.GetObjectArrayElement = get_object_array_element;
    e.NewByteArray = new_byte_array;
    e.SetByteArrayRegion = set_byte_array_region;
    // Both forms are needed: the C++ wrapper in jni.h goes through CallVoidMethodV, while C-style
    // code calls this slot directly.
    e.CallVoidMethod = call_void_method;
    e.CallVoidMethodV = call_void_method_v;
    e.ExceptionCheck = exception_check;
    e.ExceptionClear = exception_clear;

    JNIInvokeInterface_& v = vm->vm_table;
    v.GetEnv = get_env;
    v.AttachCurrentThread = attach_current_thread;
    v.AttachCurrentThreadAsDaemon = attach_current_thread;
    v.DetachCurrentThread = detach_current_thread;
    vm->vm.functions = &vm->vm_table;

    // The creating thread is attached without raising the attach count, so attaches and detaches
    // cover other threads only.
    this_thread.env.functions = &vm->env_table;
    this_thread.attached = true;
}

// The address test in check_env holds trivially here; what matters is that a VM exists and the
// calling thread is attached.
JNIEnv* fake_jvm::env() {
    check_env(&this_thread.env);
    return &this_thread.env;
}

// Returns a local reference of the calling thread, which live_local_refs counts until it is
// deleted.
jstring fake_jvm::new_string(const std::u16string& text) {
    std::lock_guard<std::mutex> hold(vm->lock);
    object* o = new_object(kind::string);
    o->text.assign(text.begin(), text.end());
    return static_cast<jstring>(make_ref(o, false));
}

// The strings get no references of their own: an array of three adds one live local reference, not
// four.
jobjectArray fake_jvm::new_string_array(const std::vector<std::u16string>& texts) {
    std::lock_guard<std::mutex> hold(vm->lock);
    object* array = new_object(kind::object_array);
    for (const std::u16string& t : texts) {
        object* s = new_object(kind::string);
        s->text.assign(t.begin(), t.end());
        array->elements.push_back(s);
    }
    return static_cast<jobjectArray>(make_ref(array, false));
}

// Each host gets a class of its own holding just the names given. Leaving a name out makes
// GetMethodID fail for it, which lets a test try a host that lacks a callback.
jobject fake_jvm::new_host(std::initializer_list<const char*> callbacks) {
    std::lock_guard<std::mutex> hold(vm->lock);
    object* klass = new_object(kind::klass);
    for (const char* name : callbacks) {
        bool known = false;
        for (const char* c : callback_names)
            known = known || std::strcmp(c, name) == 0;
        if (!known)
            fail("a host has only the three callbacks: ", name);
        klass->methods.insert(name);
    }
    object* host = new_object(kind::host);
    host->klass = klass;
    return make_ref(host, false);
}

// Gives identity across handles: a local and a global reference to one object yield the same
// pointer. A local handle must be asked about on its own thread.
const void* fake_jvm::object_of(jobject handle) {
    std::lock_guard<std::mutex> hold(vm->lock);
    return resolve(handle);
}

// A copy made under the lock, so callbacks may go on arriving from other threads while the caller
// reads it.
std::vector<callback_record> fake_jvm::records() {
    std::lock_guard<std::mutex> hold(vm->lock);
    return vm->records;
}

void fake_jvm::clear_records() {
    std::lock_guard<std::mutex> hold(vm->lock);
    vm->records.clear();
}

// Counts the local references of all threads, including handles the test itself got from
// new_string and the like, so a leak shows as a difference between before and after.
size_t fake_jvm::live_local_refs() {
    std::lock_guard<std::mutex> hold(vm->lock);
    size_t n = 0;
    for (const ref* r : vm->refs)
        n += r->global ? 0 : 1;
    return n;
}

size_t fake_jvm::live_global_refs() {
    std::lock_guard<std::mutex> hold(vm->lock);
    size_t n = 0;
    for (const ref* r : vm->refs)
        n += r->global ? 1 : 0;
    return n;
}

// Texts handed out and not yet released; 0 once every get has had its release.
size_t fake_jvm::pinned_texts() {
    std::lock_guard<std::mutex> hold(vm->lock);
    return vm->pinned.size();
}

int fake_jvm::attaches() {
    std::lock_guard<std::mutex> hold(vm->lock);
    return vm->attaches;
}

int fake_jvm::detaches() {
    std::lock_guard<std::mutex> hold(vm->lock);
    return vm->detaches;
}

// Names in the order they were asked for, with repeats kept.
std::vector<std::string> fake_jvm::method_lookups() {
    std::lock_guard<std::mutex> hold(vm->lock);
    return vm->lookups;
}

} // namespace swl_test
