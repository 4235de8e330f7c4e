// swlink64.dll through its exports, as a JVM would call them: a stand-in
// JNIEnv (the few calls the library makes) loaded beside the DLL with
// LoadLibraryW, run under Wine in a simulated site. The stand-in is built
// with our own jni_md.h, like the DLL, so it cannot catch a mismatch with a
// real JVM's; it does catch every mistake of the glue above those types.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <jni.h>
#include <openssl/sha.h>

#include "com_vorn_gridyard_net_cmd_NewVornCommandHandler.h"
#include "wine_host.h"

struct _jmethodID {
    const char* callback;
};

namespace {

using swl_test::env;

// Objects of the stand-in VM. Nothing is freed before the test ends: the
// library's local references die with the "VM".
struct test_string : _jstring {
    std::u16string units;
};
struct test_bytes : _jbyteArray {
    std::vector<jbyte> bytes;
};
struct test_object : _jobject {};
struct test_class : _jclass {};

_jmethodID search_callback{"bcast_search_callback"};
_jmethodID firmware_callback{"firmware_upgrade_callback"};
_jmethodID info_callback{"get_info_callback"};

struct delivery {
    std::string callback;
    std::string text;
};

std::mutex vm_lock;
std::vector<std::unique_ptr<_jobject>> objects;
std::vector<delivery> deliveries;
test_object host;
test_class host_class;

template <typename T> T* keep(std::unique_ptr<T> object) {
    std::lock_guard hold(vm_lock);
    T* raw = object.get();
    objects.push_back(std::move(object));
    return raw;
}

jstring java_string(const std::u16string& text) {
    auto s = std::make_unique<test_string>();
    s->units = text;
    return keep(std::move(s));
}

std::u16string widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

JNIEnv env_instance;
JavaVM vm_instance;

jsize JNICALL get_string_length(JNIEnv*, jstring s) {
    return static_cast<jsize>(static_cast<test_string*>(s)->units.size());
}
const jchar* JNICALL get_string_chars(JNIEnv*, jstring s, jboolean* copy) {
    if (copy)
        *copy = JNI_FALSE;
    return reinterpret_cast<const jchar*>(static_cast<test_string*>(s)->units.c_str());
}
void JNICALL release_string_chars(JNIEnv*, jstring, const jchar*) {}
void JNICALL delete_local_ref(JNIEnv*, jobject) {}
jobject JNICALL new_global_ref(JNIEnv*, jobject o) {
    return o;
}
void JNICALL delete_global_ref(JNIEnv*, jobject) {}
jboolean JNICALL exception_check(JNIEnv*) {
    return JNI_FALSE;
}
void JNICALL exception_clear(JNIEnv*) {}
jclass JNICALL get_object_class(JNIEnv*, jobject) {
    return &host_class;
}
jmethodID JNICALL get_method_id(JNIEnv*, jclass, const char* name, const char* signature) {
    if (std::string(signature) != "([B)V")
        return nullptr;
    for (jmethodID m : {&search_callback, &firmware_callback, &info_callback})
        if (name == std::string(m->callback))
            return m;
    return nullptr;
}
jint JNICALL get_java_vm(JNIEnv*, JavaVM** vm) {
    *vm = &vm_instance;
    return JNI_OK;
}
jbyteArray JNICALL new_byte_array(JNIEnv*, jsize length) {
    auto a = std::make_unique<test_bytes>();
    a->bytes.resize(static_cast<size_t>(length));
    return keep(std::move(a));
}
void JNICALL set_byte_array_region(JNIEnv*, jbyteArray a, jsize start, jsize length, const jbyte* bytes) {
    std::copy(bytes, bytes + length, static_cast<test_bytes*>(a)->bytes.begin() + start);
}
jsize JNICALL get_array_length(JNIEnv*, jarray) {
    return 0;
}
// jni.h's C++ CallVoidMethod hands its arguments on as a va_list.
void JNICALL call_void_method_v(JNIEnv*, jobject, jmethodID method, va_list args) {
    auto* array = static_cast<test_bytes*>(va_arg(args, jobject));
    std::lock_guard hold(vm_lock);
    deliveries.push_back({method->callback, std::string(array->bytes.begin(), array->bytes.end())});
}
void JNICALL call_void_method(JNIEnv* env, jobject object, jmethodID method, ...) {
    va_list args;
    va_start(args, method);
    call_void_method_v(env, object, method, args);
    va_end(args);
}

jint JNICALL vm_get_env(JavaVM*, void** out, jint) {
    *out = &env_instance;
    return JNI_OK;
}
jint JNICALL vm_attach(JavaVM*, void** out, void*) {
    *out = &env_instance;
    return JNI_OK;
}
jint JNICALL vm_detach(JavaVM*) {
    return JNI_OK;
}

JNINativeInterface_ env_table;
JNIInvokeInterface_ vm_table;

void make_vm() {
    env_table = {};
    env_table.GetStringLength = &get_string_length;
    env_table.GetStringChars = &get_string_chars;
    env_table.ReleaseStringChars = &release_string_chars;
    env_table.DeleteLocalRef = &delete_local_ref;
    env_table.NewGlobalRef = &new_global_ref;
    env_table.DeleteGlobalRef = &delete_global_ref;
    env_table.ExceptionCheck = &exception_check;
    env_table.ExceptionClear = &exception_clear;
    env_table.GetObjectClass = &get_object_class;
    env_table.GetMethodID = &get_method_id;
    env_table.GetJavaVM = &get_java_vm;
    env_table.NewByteArray = &new_byte_array;
    env_table.SetByteArrayRegion = &set_byte_array_region;
    env_table.GetArrayLength = &get_array_length;
    env_table.CallVoidMethod = &call_void_method;
    env_table.CallVoidMethodV = &call_void_method_v;
    env_instance.functions = &env_table;
    vm_table = {};
    vm_table.GetEnv = &vm_get_env;
    vm_table.AttachCurrentThread = &vm_attach;
    vm_table.DetachCurrentThread = &vm_detach;
    vm_instance.functions = &vm_table;
}

// The DLL's export of that name, typed as the generated header declares it
// (through void*, as GetProcAddress's type is no function's).
#define SWL_EXPORT(name) \
    reinterpret_cast<decltype(&Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_##name)>( \
        reinterpret_cast<void*>(GetProcAddress(dll, "Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_" #name)))

struct site_device {
    std::string ip, mac12, host_ip, record_dir;
    int port = 0;
};

site_device first_device() {
    std::ifstream in(env("SWL_SITE_DEVICES_TSV"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream row(line);
        site_device d;
        std::string index, ns, mac, control, net;
        row >> index >> ns >> d.ip >> d.mac12 >> mac >> d.port >> control >> d.record_dir >> net >> d.host_ip;
        return d;
    }
    return {};
}

std::wstring scratch_folder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"swl-jni-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::string read_wide(const std::wstring& path) {
    std::string text;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// The image as the device took it: the firmware records of its record
// folder (a Linux path, Z: under Wine) name the streamed image's size and
// digest.
std::string device_records(const std::string& record_dir) {
    const std::wstring folder = L"Z:" + std::wstring(record_dir.begin(), record_dir.end());
    std::string all;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"/*.json").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return all;
    do
        all += read_wide(folder + L"/" + found.cFileName) + "\n";
    while (FindNextFileW(search, &found));
    FindClose(search);
    return all;
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    char two[3];
    for (unsigned char b : digest) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

class DllThroughJni : public ::testing::Test {
  protected:
    void SetUp() override {
        if (env("SWL_SITE_NAME").empty())
            GTEST_SKIP() << "not inside a simulated site";
        make_vm();
        dll = LoadLibraryW(SWL_TEST_DLL);
        ASSERT_NE(dll, nullptr) << "LoadLibraryW: " << GetLastError();
        d = first_device();
        ASSERT_FALSE(d.ip.empty());
        ASSERT_EQ(SWL_EXPORT(dll_1initialize)(&env_instance, &host), 0);
    }
    // Never unloaded, as a JVM keeps a native library for its class's life.
    void TearDown() override {
        if (dll) {
            EXPECT_EQ(SWL_EXPORT(dll_1finished)(&env_instance, &host), 0);
        }
    }
    jstring s(const std::string& ascii) { return java_string(widen(ascii)); }
    jstring path(const std::wstring& p) { return java_string(std::u16string(p.begin(), p.end())); }

    HMODULE dll = nullptr;
    site_device d;
};

TEST_F(DllThroughJni, ManagementFilesAndFirmwareProgress) {
    const std::wstring folder = scratch_folder();
    // Names outside every ANSI code page, handed over as Java's UTF-16.
    const std::wstring exported = folder + L"\\\u914d\u7f6e-\u03a9.bin";
    const std::wstring logs = folder + L"\\\u65e5\u5fd7-\U0001F600.txt";
    const std::wstring image = folder + L"\\\u56fa\u4ef6-\u0416.img";
    std::string image_bytes(3000000, '\0'); // long enough to report progress
    std::mt19937 random(7);
    for (char& c : image_bytes)
        c = static_cast<char>(random());
    if (FILE* f = _wfopen(image.c_str(), L"wb")) {
        std::fwrite(image_bytes.data(), 1, image_bytes.size(), f);
        std::fclose(f);
    }
    const jint port = d.port;
    struct row {
        const char* name;
        std::function<jint()> call;
        jint status;
        std::function<void()> check;
    };
    const std::vector<row> rows = {
        {"verify_password",
         [&] { return SWL_EXPORT(dll_1verify_1password)(&env_instance, &host, s(d.ip), port, s(d.mac12), s(d.host_ip), s("admin"), s("admin"), 10); },
         0, nullptr},
        {"login_refused",
         [&] { return SWL_EXPORT(dll_1verify_1password)(&env_instance, &host, s(d.ip), port, s(d.mac12), s(d.host_ip), s("admin"), s("wrong"), 10); },
         -4, nullptr},
        {"config_export",
         [&] { return SWL_EXPORT(dll_1config_1export)(&env_instance, &host, s(d.ip), port, s(d.mac12), s(d.host_ip), s("admin"), s("admin"), path(exported), jbyte(1), 10); },
         0, [&] { EXPECT_FALSE(read_wide(exported).empty()); }},
        {"config_import",
         [&] { return SWL_EXPORT(dll_1config_1import)(&env_instance, &host, s(d.ip), port, s(d.mac12), s("never read"), s(d.host_ip), s("admin"), s("admin"), path(exported), 10); },
         0, nullptr},
        {"debug_logs",
         [&] { return SWL_EXPORT(dll_1get_1debug_1logs)(&env_instance, &host, s(d.ip), port, s(d.mac12), s(d.host_ip), s("admin"), s("admin"), path(logs), 10); },
         0, [&] { EXPECT_FALSE(read_wide(logs).empty()); }},
        {"firmware_upgrade",
         [&] { return SWL_EXPORT(dll_1firmware_1upgrade)(&env_instance, &host, s(d.ip), port, s(d.mac12), s(d.host_ip), s("admin"), s("admin"), path(image), 30); },
         0,
         [&] {
             const std::regex record("<FW_XML><mac>" + d.mac12 +
                                     "</mac><status>0</status><progress>(\\d+)</progress><descr>(Uploading|Saving)</descr></FW_XML>");
             int last = -1, records = 0;
             std::lock_guard hold(vm_lock);
             for (const delivery& got : deliveries) {
                 if (got.callback != "firmware_upgrade_callback")
                     continue;
                 std::smatch m;
                 ASSERT_TRUE(std::regex_match(got.text, m, record)) << got.text;
                 const int progress = std::stoi(m[1]);
                 EXPECT_GE(progress, last);
                 last = progress;
                 ++records;
             }
             EXPECT_GE(records, 2) << "the device is slowed to report progress";
             EXPECT_EQ(last, 100);
             const std::string taken = device_records(d.record_dir);
             EXPECT_NE(taken.find("\"image_size\":" + std::to_string(image_bytes.size())), std::string::npos) << taken;
             EXPECT_NE(taken.find(sha256_hex(image_bytes)), std::string::npos) << "the image arrived whole";
         }},
        {"broadcast_search",
         [&] { return SWL_EXPORT(dll_1search_1device)(&env_instance, &host, std::atoi(env("SWL_SITE_DISC_PORT").c_str())); },
         0,
         [&] {
             std::lock_guard hold(vm_lock);
             const std::string mine = "<ip><![CDATA[" + d.ip + "]]></ip>";
             size_t found = 0;
             for (const delivery& got : deliveries)
                 if (got.callback == "bcast_search_callback" && got.text.find(mine) != std::string::npos)
                     ++found;
             EXPECT_EQ(found, 1u) << "the device's VORN_DEV record";
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.call(), r.status);
        if (r.check)
            r.check();
    }
    for (const std::wstring& f : {exported, logs, image})
        DeleteFileW(f.c_str());
    RemoveDirectoryW(folder.c_str());
}

} // namespace
