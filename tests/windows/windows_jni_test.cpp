// swlink64.dll through its exports, as a JVM would call them: loaded with
// LoadLibraryW by the JVM stand-in (tests/windows/jni_host), run under Wine
// in a simulated site. The stand-in is built with the DLL's own jni_md.h, so
// it cannot catch a mismatch with a real JVM's; it does catch every breach
// of the JNI rules by the glue above those types.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include "fake_jvm.h"
#include "swlink_exports.h"
#include "wine_host.h"

namespace {

using swl_test::env;
using swl_test::fake_jvm;
using swl_test::native_library;

// One VM per process, as a JVM is; never freed (see fake_jvm).
fake_jvm& vm() {
    // Held through a pointer, so no destructor runs when the process exits.
    static fake_jvm* made = new fake_jvm;
    return *made;
}

// One row of the site's device table. An empty ip means that no row was found, which is what SetUp
// checks for.
struct site_device {
    std::string ip, mac12, host_ip, record_dir;
    int port = 0;
};

// Reads the table whose path is in SWL_SITE_DEVICES_TSV and returns its first row that is neither
// blank nor a # line. A file that cannot be opened, or that holds no such row, gives a default
// device with an empty ip and port 0.
site_device first_device() {
    std::ifstream in(env("SWL_SITE_DEVICES_TSV"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream row(line);
        site_device d;
        std::string index, ns, mac, control, net;
        // Columns are taken by position: the third word is the ip, the fourth mac12, the sixth the
        // port, the eighth the record folder and the tenth the host's ip. The others are read just
        // to step past them. Splitting is on white space, so an empty column would shift those
        // after it.
        row >> index >> ns >> d.ip >> d.mac12 >> mac >> d.port >> control >> d.record_dir >> net >> d.host_ip;
        return d;
    }
    return {};
}

// The process id in the name keeps two runs at the same time out of each other's files.
// GetTempPathW ends its path with a backslash, so the name is appended directly.
std::wstring scratch_folder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"swl-jni-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// Reads in binary, so line ends and zero bytes come through unchanged. A file that cannot be
// opened gives the same empty text as an empty one, so callers test for non-empty content.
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
    // Each byte becomes one UTF-16 unit, which is right for an ASCII path.
    const std::wstring folder = L"Z:" + std::wstring(record_dir.begin(), record_dir.end());
    std::string all;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"/*.json").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return all;
    // FindFirstFileW has already filled in the first match, so the body runs before FindNextFileW
    // is asked for another.
    do
        all += read_wide(folder + L"/" + found.cFileName) + "\n";
    while (FindNextFileW(search, &found));
    FindClose(search);
    return all;
}

// Lower-case hex, two digits a byte, because the digest is looked for as exact text in the
// device's records.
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

// "sha256//BASE64" of the key of the certificate file at a Linux path (Z:
// under Wine), as a pins file names it; empty when it cannot be read.
std::string key_pin_of(const std::string& pem_path) {
    const std::wstring wide = L"Z:" + std::wstring(pem_path.begin(), pem_path.end());
    FILE* pem = _wfopen(wide.c_str(), L"rb");
    X509* cert = pem ? PEM_read_X509(pem, nullptr, nullptr, nullptr) : nullptr;
    if (pem)
        std::fclose(pem);
    unsigned char* der = nullptr;
    const int size = cert ? i2d_PUBKEY(X509_get0_pubkey(cert), &der) : -1;
    X509_free(cert);
    if (size <= 0)
        return "";
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der, size_t(size), digest);
    OPENSSL_free(der);
    unsigned char text[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
    return "sha256//" + std::string(reinterpret_cast<char*>(text));
}

// One environment variable of the process, set (or removed when null) for
// the scope's life and put back as it was.
class scoped_variable {
  public:
    scoped_variable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t old[32768];
        const DWORD n = GetEnvironmentVariableW(name, old, 32768);
        had_ = n > 0 && n < 32768;
        if (had_)
            old_.assign(old, n);
        SetEnvironmentVariableW(name, value);
    }
    ~scoped_variable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
    scoped_variable(const scoped_variable&) = delete;
    scoped_variable& operator=(const scoped_variable&) = delete;

  private:
    const wchar_t* name_;
    bool had_ = false;
    std::wstring old_;
};

// Gives each test a fresh host object and an initialised DLL, and finishes the DLL afterwards. The
// library and the VM are shared by the whole process.
class DllThroughJni : public ::testing::Test {
  protected:
    void SetUp() override {
        if (env("SWL_SITE_NAME").empty())
            GTEST_SKIP() << "not inside a simulated site";
        ASSERT_TRUE(dll.loaded()) << SWL_TEST_DLL << ": " << dll.error();
        // The names of the methods the DLL may call back; delivered() picks out records by these
        // same names.
        host = vm().new_host({"bcast_search_callback", "firmware_upgrade_callback", "get_info_callback"});
        d = first_device();
        ASSERT_FALSE(d.ip.empty());
        // In JNI name mangling _1 stands for an underscore, so dll_1initialize is Java's
        // dll_initialize.
        ASSERT_EQ(SWL_NATIVE(dll, dll_1initialize)(vm().env(), host), 0);
    }
    void TearDown() override {
        // TearDown runs even after a skip or a failed assertion in SetUp, and host is still null
        // if either came before it was made.
        if (host) {
            EXPECT_EQ(SWL_NATIVE(dll, dll_1finished)(vm().env(), host), 0);
        }
    }
    jstring s(const std::string& ascii) { return vm().new_string(std::u16string(ascii.begin(), ascii.end())); }
    // wchar_t is 16 bits on Windows, so units are copied one for one and surrogate pairs stay
    // whole.
    jstring path(const std::wstring& p) { return vm().new_string(std::u16string(p.begin(), p.end())); }
    // The byte arrays one callback was given, as texts, in order.
    static std::vector<std::string> delivered(const char* callback) {
        std::vector<std::string> texts;
        for (const swl_test::callback_record& r : vm().records())
            if (r.callback == callback)
                texts.emplace_back(r.bytes.begin(), r.bytes.end());
        return texts;
    }

    // Never unloaded, as a JVM keeps a native library for its class's life.
    static inline native_library dll{SWL_TEST_DLL};
    jobject host = nullptr;
    site_device d;
};

// Runs the calls as a table, in order, against one device. Each row checks the returned status
// and, where there is more to see, the files, callbacks or device records left behind.
TEST_F(DllThroughJni, ManagementFilesAndFirmwareProgress) {
    const std::wstring folder = scratch_folder();
    // Names outside every ANSI code page, handed over as Java's UTF-16.
    const std::wstring exported = folder + L"\\\u914d\u7f6e-\u03a9.bin";
    const std::wstring logs = folder + L"\\\u65e5\u5fd7-\U0001F600.txt";
    const std::wstring image = folder + L"\\\u56fa\u4ef6-\u0416.img";
    std::string image_bytes(3000000, '\0'); // long enough to report progress
    // The fixed seed gives the same image on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (char& c : image_bytes)
        c = static_cast<char>(random());
    if (FILE* f = _wfopen(image.c_str(), L"wb")) {
        std::fwrite(image_bytes.data(), 1, image_bytes.size(), f);
        std::fclose(f);
    }
    const jint port = d.port;
    // The call is stored rather than made, so it runs inside the loop under its own trace. A null
    // check means the status is the whole result.
    struct row {
        const char* name;
        std::function<jint()> call;
        jint status;
        std::function<void()> check;
    };
    // Order matters: config_import sends back the file that config_export wrote. The lambdas
    // capture by reference, so the locals above must outlive the loop.
    const std::vector<row> rows = {
        {"verify_password",
         [&] { return SWL_NATIVE(dll, dll_1verify_1password)(vm().env(), host, s(d.ip), port, s(d.mac12), s(d.host_ip), s("admin"), s("admin"), 10); },
         0, nullptr},
        {"login_refused",
         [&] { return SWL_NATIVE(dll, dll_1verify_1password)(vm().env(), host, s(d.ip), port, s(d.mac12), s(d.host_ip), s("admin"), s("wrong"), 10); },
         -4, nullptr},
        {"config_export",
         [&] { return SWL_NATIVE(dll, dll_1config_1export)(vm().env(), host, s(d.ip), port, s(d.mac12), s(d.host_ip), s("admin"), s("admin"), path(exported), jbyte(1), 10); },
         0, [&] { EXPECT_FALSE(read_wide(exported).empty()); }},
        {"config_import",
         [&] { return SWL_NATIVE(dll, dll_1config_1import)(vm().env(), host, s(d.ip), port, s(d.mac12), s("never read"), s(d.host_ip), s("admin"), s("admin"), path(exported), 10); },
         0, nullptr},
        {"debug_logs",
         [&] { return SWL_NATIVE(dll, dll_1get_1debug_1logs)(vm().env(), host, s(d.ip), port, s(d.mac12), s(d.host_ip), s("admin"), s("admin"), path(logs), 10); },
         0, [&] { EXPECT_FALSE(read_wide(logs).empty()); }},
        {"firmware_upgrade",
         [&] { return SWL_NATIVE(dll, dll_1firmware_1upgrade)(vm().env(), host, s(d.ip), port, s(d.mac12), s(d.host_ip), s("admin"), s("admin"), path(image), 30); },
         0,
         [&] {
             const std::regex record("<FW_XML><mac>" + d.mac12 +
                                     "</mac><status>0</status><progress>(\\d+)</progress><descr>(Uploading|Saving)</descr></FW_XML>");
             // Starting at -1 lets a first report of 0 pass. Progress may repeat but not fall: 0,
             // 40, 40, 100 passes, while 0, 50, 40 fails.
             int last = -1, records = 0;
             for (const std::string& text : delivered("firmware_upgrade_callback")) {
                 std::smatch m;
                 // A failed ASSERT returns from this lambda alone; the loop below goes on to the
                 // next row.
                 ASSERT_TRUE(std::regex_match(text, m, record)) << text;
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
         [&] { return SWL_NATIVE(dll, dll_1search_1device)(vm().env(), host, std::atoi(env("SWL_SITE_DISC_PORT").c_str())); },
         0,
         [&] {
             // Matches on this device's own address, so answers from other devices do not count,
             // while a second record from this one fails the test.
             const std::string mine = "<ip><![CDATA[" + d.ip + "]]></ip>";
             size_t found = 0;
             for (const std::string& text : delivered("bcast_search_callback"))
                 if (text.find(mine) != std::string::npos)
                     ++found;
             EXPECT_EQ(found, 1u) << "the device's VORN_DEV record";
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.call(), r.status);
        // Checked after each call, the refused login included, so a text kept on an error path is
        // caught at its own row.
        EXPECT_EQ(vm().pinned_texts(), 0u) << "every text the glue took is given back";
        if (r.check)
            r.check();
    }
    for (const std::wstring& f : {exported, logs, image})
        DeleteFileW(f.c_str());
    // RemoveDirectoryW takes only an empty folder, so the files go first.
    RemoveDirectoryW(folder.c_str());
}

// A Windows host names no HOME or XDG_CONFIG_HOME: the pins file is found in
// the roaming application-data folder, here one whose name no ANSI code page
// holds, and decides which key the device must present.
TEST_F(DllThroughJni, PinsFileInTheApplicationDataFolder) {
    const std::string key = key_pin_of(env("SWL_SITE_DIR") + "/dev/1/cert.pem");
    ASSERT_FALSE(key.empty());
    const std::wstring appdata = scratch_folder() + L"\\\u8a2d\u5b9a-\u0416\u00e9";
    const std::wstring settings = appdata + L"\\swlink64";
    CreateDirectoryW(appdata.c_str(), nullptr);
    CreateDirectoryW(settings.c_str(), nullptr);
    const std::wstring pins = settings + L"\\pins";
    scoped_variable roaming(L"APPDATA", appdata.c_str()), home(L"HOME", nullptr),
        config(L"XDG_CONFIG_HOME", nullptr);

    struct row {
        const char* name;
        std::string pin;
        jint status;
    };
    const std::vector<row> rows = {
        {"the device's own key", key, 0},
        {"another key", "sha256//" + std::string(43, 'A') + "=", -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        FILE* f = _wfopen(pins.c_str(), L"wb");
        ASSERT_NE(f, nullptr);
        const std::string line = d.ip + " " + r.pin + "\n";
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
        EXPECT_EQ(SWL_NATIVE(dll, dll_1verify_1password)(vm().env(), host, s(d.ip), d.port,
                                                         s(d.mac12), s(d.host_ip), s("admin"),
                                                         s("admin"), 10),
                  r.status);
        EXPECT_EQ(vm().pinned_texts(), 0u);
    }
    DeleteFileW(pins.c_str());
    RemoveDirectoryW(settings.c_str());
    RemoveDirectoryW(appdata.c_str());
    RemoveDirectoryW(scratch_folder().c_str());
}

} // namespace
