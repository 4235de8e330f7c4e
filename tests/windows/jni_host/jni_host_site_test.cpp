// The library loaded and driven as the Java host drives it, through the
// stand-in VM instead of a JVM, against a simulated site: start-up, the
// locate stub, a management command with UTF-16 texts, the information query
// on the calling thread, a list sweep delivering from the library's own
// threads, and shut-down. Also run where no JVM can (the Windows build under
// Wine), which is why it needs no JVM here either.
//
//   jni_host_site_test LIBRARY [gtest options]   (inside `sim/site exec`)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fake_jvm.h"
#include "swlink_exports.h"

namespace {

using swl_test::fake_jvm;
using swl_test::native_library;

std::string library_path;

// Widens byte by byte without decoding, so it is right for ASCII only: a two-byte UTF-8 letter
// would come out as two units.
std::u16string utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

std::string site_value(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

struct site_device {
    std::string ip, mac12, host_ip, serial;
    int port = 0;
};

// The site's files are Linux paths; under Wine the Unix root is drive Z:.
std::string site_file(const std::string& path) {
#ifdef _WIN32
    // Only an absolute path gets the drive: /tmp/a.tsv becomes Z:/tmp/a.tsv, and a relative one is
    // left alone.
    if (!path.empty() && path[0] == '/')
        return "Z:" + path;
#endif
    return path;
}

// A file that cannot be opened gives no rows rather than an error, and SetUp then fails each test
// on the empty list.
std::vector<site_device> site_devices() {
    std::vector<site_device> devices;
    std::ifstream tsv(site_file(site_value("SWL_SITE_DEVICES_TSV")));
    std::string line;
    while (std::getline(tsv, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cols;
        std::stringstream row(line);
        // Empty columns in the middle are kept, so later indexes do not shift: "a", tab, tab, "b"
        // makes three columns.
        for (std::string col; std::getline(row, col, '\t');)
            cols.push_back(col);
        // Column 11 is the last one read, so a shorter row is dropped whole.
        if (cols.size() < 12)
            continue;
        site_device d;
        d.ip = cols[2];
        d.mac12 = cols[3];
        d.port = std::atoi(cols[5].c_str());
        d.host_ip = cols[9];
        d.serial = cols[11];
        devices.push_back(d);
    }
    return devices;
}

bool contains(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos;
}

// JNI writes an underscore in a Java name as _1, so dll_1initialize is the export of
// dll_initialize.
constexpr const char* native_methods[] = {
    "dll_1initialize",         "dll_1finished",
    "dll_1search_1device",     "dll_1search_1device_1by_1network_1interfaces",
    "dll_1unicast_1search",    "dll_1unicast_1search_1by_1list",
    "dll_1device_1get_1info",  "dll_1config_1export",
    "dll_1config_1import",     "dll_1partial_1config_1import",
    "dll_1firmware_1upgrade",  "dll_1modify_1network",
    "dll_1verify_1password",   "dll_1change_1password",
    "dll_1switch_1locate",     "dll_1add_1account",
    "dll_1modify_1account",    "dll_1remove_1account",
    "dll_1register_1session",  "dll_1set_1arp_1table",
    "dll_1delete_1arp_1table", "dll_1get_1debug_1logs"};

// One VM, one library and one host object for the whole run, as in a Java
// process; the tests run in order, start-up first and shut-down last.
class StubJvmHost : public ::testing::Test {
  protected:
    // Runs once, before the first SetUp. A library that fails to load is not reported here but by
    // SetUp, in each test. Nothing is deleted afterwards, and host stays usable across the tests
    // because gtest runs them all on this same thread, to which the local reference belongs.
    static void SetUpTestSuite() {
        jvm = new fake_jvm;
        library = new native_library(library_path);
        host = jvm->new_host(
            {"bcast_search_callback", "firmware_upgrade_callback", "get_info_callback"});
        devices = new std::vector<site_device>(site_devices());
    }

    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use
        // devices->front() and look up exports without checking first.
        ASSERT_TRUE(library->loaded()) << library_path << ": " << library->error();
        ASSERT_FALSE(devices->empty()) << "no site: run inside sim/site exec";
        jvm->clear_records();
    }

    // A native call leaves no local reference of its own and no string held.
    void expect_balanced(size_t locals_before) {
        // locals_before has to be counted after the arguments are made, since those references
        // outlive the call.
        EXPECT_EQ(jvm->live_local_refs(), locals_before);
        EXPECT_EQ(jvm->pinned_texts(), 0u);
    }

    // Makes five new local strings per call and does not drop them, so the test using it checks
    // only pinned_texts and not the local count.
    jint verify(const site_device& d, const std::u16string& user, const std::u16string& password) {
        auto method = SWL_NATIVE(*library, dll_1verify_1password);
        JNIEnv* env = jvm->env();
        return method(env, host, jvm->new_string(utf16(d.ip)), d.port,
                      jvm->new_string(utf16(d.mac12)), jvm->new_string(utf16(d.host_ip)),
                      jvm->new_string(user), jvm->new_string(password), 10);
    }

    jint change_password(const site_device& d, const std::u16string& old_password,
                         const std::u16string& new_password) {
        auto method = SWL_NATIVE(*library, dll_1change_1password);
        JNIEnv* env = jvm->env();
        return method(env, host, jvm->new_string(utf16(d.ip)), d.port,
                      jvm->new_string(utf16(d.mac12)), jvm->new_string(utf16(d.host_ip)),
                      jvm->new_string(u"admin"), jvm->new_string(old_password),
                      jvm->new_string(u"admin"), jvm->new_string(new_password), 10);
    }

    static fake_jvm* jvm;
    static native_library* library;
    static jobject host;
    static std::vector<site_device>* devices;
};

fake_jvm* StubJvmHost::jvm;
native_library* StubJvmHost::library;
jobject StubJvmHost::host;
std::vector<site_device>* StubJvmHost::devices;

TEST_F(StubJvmHost, ExportsEveryNativeMethod) {
    for (const char* method : native_methods) {
        const std::string name =
            std::string("Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_") + method;
        // EXPECT rather than ASSERT, so one run names every missing export.
        EXPECT_NE(library->symbol(name.c_str()), nullptr) << name;
    }
}

TEST_F(StubJvmHost, StartUpKeepsTheCallerAndLooksUpProgress) {
    auto initialize = SWL_NATIVE(*library, dll_1initialize);
    ASSERT_NE(initialize, nullptr);
    const size_t locals = jvm->live_local_refs();
    ASSERT_EQ(initialize(jvm->env(), host), 0);
    EXPECT_EQ(jvm->live_global_refs(), 1u);
    const std::vector<std::string> lookups = jvm->method_lookups();
    // The log holds failed lookups too, so this shows that the name was asked for, not that it was
    // found.
    EXPECT_NE(std::find(lookups.begin(), lookups.end(), "firmware_upgrade_callback"),
              lookups.end());
    expect_balanced(locals);
}

TEST_F(StubJvmHost, LocateAnswersMinusOne) {
    auto locate = SWL_NATIVE(*library, dll_1switch_1locate);
    const site_device& d = devices->front();
    EXPECT_EQ(locate(jvm->env(), host, jvm->new_string(utf16(d.ip)), d.port,
                     jvm->new_string(utf16(d.mac12)), jvm->new_string(utf16(d.host_ip)),
                     jvm->new_string(u"admin"), jvm->new_string(u"admin"), 10),
              -1);
    EXPECT_TRUE(jvm->records().empty());
}

// A password outside ASCII and the BMP goes over as the UTF-8 of its UTF-16.
TEST_F(StubJvmHost, PasswordsTravelAsUtf16) {
    const site_device& d = devices->front();
    // Seven UTF-16 units, the last two a surrogate pair, make 1+2+2+3+1+4 = 13 bytes of UTF-8.
    // Converting each surrogate by itself would end in 3+3 bytes instead of 4.
    const std::u16string unusual = u"p\u00e4\u00df\u20ac-\U0001F600";
    ASSERT_EQ(verify(d, u"admin", u"admin"), 0);
    EXPECT_NE(verify(d, u"admin", u"wrong"), 0);
    ASSERT_EQ(change_password(d, u"admin", unusual), 0);
    // EXPECT here and in the next check, so that a failure still goes on to the change that puts
    // "admin" back; the first check of this test needs that password on the next run.
    EXPECT_EQ(verify(d, u"admin", unusual), 0);
    EXPECT_NE(verify(d, u"admin", u"admin"), 0);
    ASSERT_EQ(change_password(d, unusual, u"admin"), 0);
    EXPECT_EQ(verify(d, u"admin", u"admin"), 0);
    EXPECT_EQ(jvm->pinned_texts(), 0u);
}

TEST_F(StubJvmHost, InformationQueryCallsBackOnTheCaller) {
    auto get_info = SWL_NATIVE(*library, dll_1device_1get_1info);
    const site_device& d = devices->front();
    jstring ip = jvm->new_string(utf16(d.ip)), mac = jvm->new_string(utf16(d.mac12));
    jstring iface = jvm->new_string(utf16(d.host_ip));
    const size_t locals = jvm->live_local_refs();
    // The answer is the text's length.
    const jint length = get_info(jvm->env(), host, ip, d.port, mac, iface, 10);
    // Stops before size_t(length) could turn a negative answer into a huge size.
    ASSERT_GT(length, 0);
    const std::vector<swl_test::callback_record> records = jvm->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].bytes.size(), size_t(length));
    EXPECT_EQ(records[0].callback, "get_info_callback");
    EXPECT_TRUE(records[0].on_main_thread);
    // Two references to one object may differ, so the objects behind them are compared.
    EXPECT_EQ(records[0].target, jvm->object_of(host));
    EXPECT_TRUE(contains(records[0].bytes, d.serial)) << d.serial;
    expect_balanced(locals);
}

TEST_F(StubJvmHost, ListSweepDeliversFromItsOwnThreadsToTheHost) {
    auto by_list = SWL_NATIVE(*library, dll_1unicast_1search_1by_1list);
    std::vector<std::u16string> addresses;
    for (const site_device& d : *devices)
        addresses.push_back(utf16(d.ip));
    jobjectArray list = jvm->new_string_array(addresses);

    // A caller whose class lacks the search callback is refused before any probe.
    jobject stranger = jvm->new_host({"get_info_callback"});
    EXPECT_EQ(by_list(jvm->env(), stranger, list, devices->front().port, 1000), -1);
    EXPECT_TRUE(jvm->records().empty());

    const size_t locals = jvm->live_local_refs();
    ASSERT_EQ(by_list(jvm->env(), host, list, devices->front().port, 1000), 0);
    // Read with no wait: the sweep must have finished delivering by the time the call returns.
    const std::vector<swl_test::callback_record> records = jvm->records();
    // Together with the count of one per address below, this rules out repeated answers and
    // answers from outside the list, since either would make the total too large.
    EXPECT_EQ(records.size(), devices->size());
    for (const site_device& d : *devices) {
        int found = 0;
        for (const swl_test::callback_record& r : records) {
            EXPECT_EQ(r.callback, "bcast_search_callback");
            EXPECT_FALSE(r.on_main_thread);
            EXPECT_EQ(r.target, jvm->object_of(host));
            found += contains(r.bytes, "<ip><![CDATA[" + d.ip + "]]></ip>") ? 1 : 0;
        }
        EXPECT_EQ(found, 1) << d.ip;
    }
    // Without this the equality below would also hold at 0 and 0, with no thread ever attached.
    EXPECT_GT(jvm->attaches(), 0);
    EXPECT_EQ(jvm->attaches(), jvm->detaches());
    expect_balanced(locals);
}

// Relies on the start-up test having run earlier in the process: its one initialize is matched by
// the first finished, and the second has nothing left to end.
TEST_F(StubJvmHost, ShutDownBalancesStartUpOnce) {
    auto finished = SWL_NATIVE(*library, dll_1finished);
    EXPECT_EQ(finished(jvm->env(), host), 0);
    EXPECT_EQ(finished(jvm->env(), host), -1);
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has taken its own options out of argv and lowered argc, so 2 means the
    // program name and the library path alone.
    if (argc != 2) {
        std::fprintf(stderr, "usage: jni_host_site_test LIBRARY [gtest options]\n");
        return 2;
    }
    // Set before the tests run, because SetUpTestSuite loads the library from it.
    library_path = argv[1];
    return RUN_ALL_TESTS();
}
