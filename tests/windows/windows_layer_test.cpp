// The Windows platform layer through the real system calls, run under Wine
// (run_under_wine.sh --veth: loopback, and swlw0 10.77.0.1/24 on a veth pair) or
// on Windows.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "discovery/ip_search_devices.h"
#include "platform/host_files.h"
#include "platform/hw_address_lookup.h"
#include "platform/interface_table.h"
#include "platform/ipv4_text.h"
#include "platform/last_error.h"
#include "platform/neighbour_table.h"
#include "platform/read_set.h"
#include "platform/icmp_socket.h"
#include "platform/sockets_layer.h"
#include "platform/text_convert.h"
#include "platform/udp_socket.h"
#include "platform/user_settings_folder.h"
#include "platform/windows/arp_resolve.h"
#include "platform/windows/icmp_helper.h"
#include "wine_host.h"

namespace swl {
namespace {

using swl_test::under_wine;

// Gives the address in network byte order, as in_addr stores it. The zeroed struct makes a text
// that inet_pton refuses come back as 0.
uint32_t addr_of(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// The counted starts reach the system: once the last start is cleaned up, a
// socket call is refused as before any start.
TEST(SocketsLayer, StartsAndCleanUpsAreCountedByTheSystem) {
    // The count belongs to the whole process, so this test needs every earlier start to have been
    // cleaned up by the time it runs.
    ASSERT_EQ(sockets_layer_start_count(), 0);
    EXPECT_EQ(sockets_layer_cleanup(), -1);
    EXPECT_EQ(last_error(), WSANOTINITIALISED);

    // Two starts against two cleanups: the count goes 2, 1, 0. A socket opens at 1 and is refused
    // at 0, and one cleanup more fails like the one before the first start.
    ASSERT_EQ(sockets_layer_start(), 0);
    ASSERT_EQ(sockets_layer_start(), 0);
    EXPECT_EQ(sockets_layer_start_count(), 2);
    EXPECT_EQ(sockets_layer_cleanup(), 0);
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    EXPECT_NE(s, INVALID_SOCKET) << "one start is still outstanding";
    // Closed while a start is still outstanding, because Winsock refuses its calls after the last
    // cleanup.
    closesocket(s);
    EXPECT_EQ(sockets_layer_cleanup(), 0);
    s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    EXPECT_EQ(s, INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(sockets_layer_cleanup(), -1);

    // The switch outlives the call that sets it, so it is turned back before the test ends. A
    // refused start must not be counted, or a later cleanup would be owed for it.
    sockets_layer_refuse_start_for_test(true);
    EXPECT_EQ(sockets_layer_start(), -1);
    sockets_layer_refuse_start_for_test(false);
    EXPECT_EQ(sockets_layer_start_count(), 0);
}

// WSAStringToAddressW takes short forms and ports that the strict dotted quad refuses.
TEST(AddressText, StrictDottedQuadThroughTheSystemConversion) {
    struct row {
        const char* name;
        std::string text;
        bool converts;
    };
    const std::vector<row> rows = {
        {"plain", "10.0.0.1", true},
        {"broadcast", "255.255.255.255", true},
        {"zero", "0.0.0.0", true},
        {"short_form", "10.1", false},
        {"leading_zero", "010.0.0.1", false},
        {"with_port", "1.2.3.4:80", false},
        {"leading_space", " 1.2.3.4", false},
        {"octet_too_big", "1.2.3.256", false},
        {"empty", "", false},
        {"not_ascii", "1.2.3.\xd9\xa4", false},
        {"over_long", "1.2.3.4" + std::string(ipv4_string_limit, ' '), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh marker for each row, so that a write by a refusing call shows up below.
        uint32_t addr = 0x5a5a5a5a;
        // The two functions report differently: 0 or -1 here, 1 or 0 in the next call, as
        // inet_pton does.
        EXPECT_EQ(ipv4_string_to_addr(r.text.c_str(), &addr), r.converts ? 0 : -1);
        EXPECT_EQ(ipv4_pton(r.text.c_str(), &addr), r.converts ? 1 : 0);
        if (r.converts) {
            EXPECT_EQ(addr, addr_of(r.text.c_str()));
            // The way back gives the same text because the accepted rows are already in plain
            // form, with no leading zeros.
            char back[ipv4_string_size];
            ASSERT_EQ(ipv4_addr_to_string(addr, back, sizeof back), 0);
            EXPECT_EQ(std::string(back), r.text);
        } else {
            EXPECT_EQ(addr, 0x5a5a5a5au) << "a refused text leaves the address alone";
        }
    }
    // The longest dotted quad has 15 characters and needs a zero after them. One byte short of the
    // full size, the call must fail and leave an empty string, not a cut address that still looks
    // valid.
    char small[ipv4_string_size - 1];
    EXPECT_EQ(ipv4_addr_to_string(addr_of("255.255.255.255"), small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

TEST(TextConvert, Utf16ToUtf8ThroughTheSystem) {
    struct row {
        const char* name;
        // Passed on with its length, since a row may hold a zero unit or half a surrogate pair.
        std::u16string units;
        // Bytes of the output buffer, the closing zero included: "abc" fits in 4 and fails in 3.
        size_t room;
        int result;       // the sized conversion: the length, or -1
        std::string text; // the whole text, "" when it cannot convert at all
        int error;        // of the sized conversion
    };
    // U+00E9 takes two bytes and U+96EA three, hence 5; the surrogate pair is two units but one
    // character of four bytes. A zero unit is refused although it is valid UTF-16, because in a C
    // string it would read as the end.
    const std::vector<row> rows = {
        {"ascii", u"abc", 16, 3, "abc", 0},
        {"two_and_three_bytes", u"\u00e9\u96ea", 16, 5, "\xc3\xa9\xe9\x9b\xaa", 0},
        {"surrogate_pair", u"\U0001F600", 16, 4, "\xf0\x9f\x98\x80", 0},
        {"lone_high_surrogate", std::u16string(1, char16_t(0xD800)) + u"a", 16, -1, "", EILSEQ},
        {"lone_low_surrogate", std::u16string(1, char16_t(0xDC00)), 16, -1, "", EILSEQ},
        {"zero_unit", std::u16string(u"a\0b", 3), 16, -1, "", EILSEQ},
        {"no_room_for_the_zero", u"abc", 3, -1, "abc", ENAMETOOLONG},
        {"just_fits", u"abc", 4, 3, "abc", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Filled with 'x' so that the check for zeros after a failure proves the whole buffer was
        // cleared, not just its first byte.
        std::vector<char> out(r.room, 'x');
        const auto* units = reinterpret_cast<const uint16_t*>(r.units.data());
        EXPECT_EQ(utf16_to_utf8(units, r.units.size(), out.data(), out.size()), r.result);
        if (r.result >= 0) {
            EXPECT_EQ(std::string(out.data()), r.text);
        } else {
            EXPECT_EQ(last_error(), r.error);
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char c) { return c == 0; }));
        }
        // The old value shows that a refused conversion empties the string instead of leaving it
        // as it was.
        std::string whole = "stale";
        // This overload sizes its own output, so bad units are its one cause of failure here. The
        // row without room for the zero fails above with ENAMETOOLONG and still yields "abc" here.
        EXPECT_EQ(utf16_to_utf8(units, r.units.size(), whole), r.error != EILSEQ);
        EXPECT_EQ(whole, r.text);
    }
}

// The settings folder and the file names the environment gives, read as
// UTF-16: a folder outside the ANSI code page arrives whole as UTF-8, and
// HOME and XDG_CONFIG_HOME, which Wine passes on from Linux, play no part.
TEST(UserSettings, FolderAndNamedFilesFromTheWideEnvironment) {
    // An empty variable reads as length 0, the same as an unset one, so it is kept as not had and
    // removed at the end.
    struct saved {
        const wchar_t* name;
        bool had;
        std::wstring value;
    };
    std::vector<saved> kept;
    // The four variables changed below, saved before the first change.
    for (const wchar_t* name : {L"APPDATA", L"HOME", L"XDG_CONFIG_HOME", L"SWLINK64_CA_FILE"}) {
        wchar_t value[32768];
        const DWORD n = GetEnvironmentVariableW(name, value, 32768);
        // On success the length leaves out the closing zero. A result of 32768 or more would be a
        // needed size and not a length, so it must not be used to build the string.
        kept.push_back({name, n > 0 && n < 32768, std::wstring(value, n > 0 && n < 32768 ? n : 0)});
    }
    struct row {
        const char* name;
        const wchar_t* appdata; // null: unset
        const wchar_t* home;
        std::string path;
    };
    // An application-data folder is accepted when it is absolute: a drive with its root, or a
    // share. "C:Roaming" depends on the drive's current folder and "Roaming" on the process's, so
    // both give an empty path. "D:\" already ends in a separator and gets no second one.
    const std::vector<row> rows = {
        {"appdata", L"C:\\users\\me\\AppData\\Roaming", L"/root",
         "C:\\users\\me\\AppData\\Roaming\\swlink64\\pins"},
        {"outside_the_code_page", L"C:\\users\\\u8a2d\u5b9a\\\u0416\U0001F600", nullptr,
         "C:\\users\\\xe8\xa8\xad\xe5\xae\x9a\\\xd0\x96\xf0\x9f\x98\x80\\swlink64\\pins"},
        {"trailing_separator", L"D:\\", nullptr, "D:\\swlink64\\pins"},
        {"share", L"\\\\srv\\profiles\\me", nullptr, "\\\\srv\\profiles\\me\\swlink64\\pins"},
        {"unset_with_home", nullptr, L"/root", ""},
        {"relative", L"Roaming", L"/root", ""},
        {"drive_without_root", L"C:Roaming", nullptr, ""},
    };
    // Set for all rows, so the empty result of the row without APPDATA shows that neither this
    // variable nor HOME is used instead.
    SetEnvironmentVariableW(L"XDG_CONFIG_HOME", L"/tmp/xdg");
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A null value removes the variable, which is how a row leaves it unset.
        SetEnvironmentVariableW(L"APPDATA", r.appdata);
        SetEnvironmentVariableW(L"HOME", r.home);
        EXPECT_EQ(user_settings_path("pins"), r.path);
    }

    std::string text;
    SetEnvironmentVariableW(L"SWLINK64_CA_FILE", L"Z:\\tmp\\\u4fe1\u983c-\u00e9.pem");
    EXPECT_TRUE(environment_text("SWLINK64_CA_FILE", text));
    EXPECT_EQ(text, "Z:\\tmp\\\xe4\xbf\xa1\xe9\xa0\xbc-\xc3\xa9.pem");
    // U+00E9 is one UTF-16 unit but two UTF-8 bytes, so 5000 units must come back as 10000 bytes.
    const std::wstring long_name(5000, L'\u00e9');
    SetEnvironmentVariableW(L"SWLINK64_CA_FILE", long_name.c_str());
    EXPECT_TRUE(environment_text("SWLINK64_CA_FILE", text));
    EXPECT_EQ(text.size(), 10000u) << "longer than the first buffer";
    // A variable set to nothing counts as not given, the same answer as for a removed one.
    SetEnvironmentVariableW(L"SWLINK64_CA_FILE", L"");
    EXPECT_FALSE(environment_text("SWLINK64_CA_FILE", text));
    SetEnvironmentVariableW(L"SWLINK64_CA_FILE", nullptr);
    EXPECT_FALSE(environment_text("SWLINK64_CA_FILE", text));

    // The checks above are EXPECTs, which do not return on failure, so this restore is reached and
    // later tests see the environment they started with.
    for (const saved& k : kept)
        SetEnvironmentVariableW(k.name, k.had ? k.value.c_str() : nullptr);
}

// A folder of its own under the temporary folder, removed with what it holds.
class WidePaths : public ::testing::Test {
  protected:
    // CreateDirectoryW fails on a folder that exists, so passing here means the test starts with
    // an empty one. The process id keeps test processes that run at the same time apart, while
    // tests of one process reuse the name and rely on TearDown to have removed it.
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // GetTempPathW ends its path with a backslash, so none is added here.
        folder_ = std::wstring(temp) + L"swl-paths-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    }
    // RemoveDirectoryW takes only an empty folder, so the files go first, then the subfolder, then
    // the folder itself. A file made without going through wide() would keep the folder in place
    // and fail the next SetUp.
    void TearDown() override {
        for (const std::wstring& name : made_)
            DeleteFileW((folder_ + L"\\" + name).c_str());
        // Most tests make no such subfolder; the call then fails and nothing depends on its
        // result.
        RemoveDirectoryW((folder_ + L"\\sub").c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    // Creates nothing: it notes the name for TearDown and returns the full path. Names of files
    // that are never made may be noted too, since a failed delete is ignored.
    std::wstring wide(const std::wstring& name) {
        made_.push_back(name);
        return folder_ + L"\\" + name;
    }
    // As the JNI glue hands a Java path on: UTF-16 to UTF-8.
    static std::string utf8(const std::wstring& path) {
        std::string out;
        EXPECT_TRUE(utf16_to_utf8(reinterpret_cast<const uint16_t*>(path.data()), path.size(), out));
        return out;
    }
    // Reads through the C runtime and not through the platform layer, so the layer's writes are
    // checked independently. It returns at most 64 bytes, enough for the short contents used here,
    // and tells a missing file from an empty one.
    static std::string read_wide(const std::wstring& path) {
        FILE* f = _wfopen(path.c_str(), L"rb");
        if (!f)
            return "<missing>";
        char buf[64];
        const size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        return std::string(buf, n);
    }

    std::wstring folder_;
    std::vector<std::wstring> made_;
};

// Names outside every ANSI code page reach the wide calls whole.
TEST_F(WidePaths, CreateReplaceAndReadBackNamesOutsideTheCodePage) {
    const std::wstring fresh = wide(L"\u03a9\u03bc\u03ad\u03b3\u03b1-\u96ea-\U0001F600.part");
    // The target exists beforehand with longer contents, so reading back exactly "new" shows that
    // the file was replaced whole and not written over in part.
    const std::wstring target = wide(L"\u0416\u0443\u0440\u043d\u0430\u043b-\u96ea.bin");
    FILE* old = _wfopen(target.c_str(), L"wb");
    ASSERT_NE(old, nullptr);
    std::fputs("old contents", old);
    std::fclose(old);

    // Starts as an error so that the check for none proves the call set it.
    file_error why = file_error::other;
    host_file file = create_private_file(utf8(fresh).c_str(), why);
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(why, file_error::none);
    const std::string data = "new";
    ASSERT_TRUE(write_all(file, reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    ASSERT_TRUE(flush_to_disk(file));
    file_facts facts;
    ASSERT_TRUE(facts_of(file, facts));
    EXPECT_TRUE(facts.regular);
    EXPECT_EQ(facts.size, 3u);
    // Closed before the rename, since Windows refuses to move a file while a handle that does not
    // share deletion is open on it.
    ASSERT_TRUE(file.close());
    EXPECT_EQ(read_wide(fresh), "new");

    // The new file moves over the old one: the target takes its contents and the first name is
    // gone.
    EXPECT_EQ(replace_file(utf8(fresh).c_str(), utf8(target).c_str()), file_error::none);
    EXPECT_EQ(read_wide(target), "new");
    EXPECT_EQ(read_wide(fresh), "<missing>");

    FILE* in = open_regular_for_reading(utf8(target).c_str(), why);
    ASSERT_NE(in, nullptr);
    // Zeroed, so that the three bytes read are a terminated string for the comparison.
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, in), 3u);
    EXPECT_STREQ(buf, "new");
    std::fclose(in);

    // Opening for writing must keep the contents: cutting "new" to 1 leaves "n", whereas a file
    // emptied by the opening would hold a zero byte after being set to that size.
    host_file again = open_existing_for_writing(utf8(target).c_str(), why);
    ASSERT_TRUE(again.valid());
    EXPECT_TRUE(truncate_file(again, 1));
    again.close();
    EXPECT_EQ(read_wide(target), "n");
}

TEST_F(WidePaths, RefusalsTellTheirCauses) {
    const std::wstring present = wide(L"\u96ea-present");
    FILE* f = _wfopen(present.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_TRUE(CreateDirectoryW((folder_ + L"\\sub").c_str(), nullptr));
    // Built by hand and not with wide(), as nothing of that name is to be created or deleted.
    const std::string missing = utf8(folder_ + L"\\\u96ea-missing");
    const std::string folder = utf8(folder_ + L"\\sub");

    struct row {
        const char* name;
        // A plain function pointer. The lambdas below capture nothing, and the unary plus in the
        // rows turns them into one.
        file_error (*open)(const std::string&);
        std::string path;
        file_error expected;
    };
    // The cause starts as none, which no row expects, so an open that succeeds by mistake fails
    // the comparison.
    const auto reading = [](const std::string& p) {
        file_error why = file_error::none;
        if (FILE* f = open_regular_for_reading(p.c_str(), why))
            std::fclose(f);
        return why;
    };
    const auto writing = [](const std::string& p) {
        file_error why = file_error::none;
        open_existing_for_writing(p.c_str(), why);
        return why;
    };
    const auto creating = [](const std::string& p) {
        file_error why = file_error::none;
        create_private_file(p.c_str(), why);
        return why;
    };
    // A folder and the NUL device exist but are not regular files, so reading them is told apart
    // from a missing name; an empty name counts as missing. Creation reports exists for whatever
    // already holds the name, a folder included.
    const std::vector<row> rows = {
        {"read_missing", +reading, missing, file_error::missing},
        {"read_folder", +reading, folder, file_error::not_regular},
        {"read_device", +reading, "NUL", file_error::not_regular},
        {"read_empty_name", +reading, "", file_error::missing},
        {"write_missing", +writing, missing, file_error::missing},
        {"create_existing", +creating, utf8(present), file_error::exists},
        {"create_over_folder", +creating, folder, file_error::exists},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.open(r.path), r.expected);
    }
}

// The user's own SID, as SDDL text.
std::wstring user_sid() {
    HANDLE token = nullptr;
    std::wstring text;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return text;
    // The call writes a TOKEN_USER and, behind it, the SID its pointer refers to, so the buffer
    // must be aligned for the struct and have room for both. A SID takes at most 68 bytes.
    alignas(TOKEN_USER) unsigned char buf[256];
    DWORD n = 0;
    LPWSTR s = nullptr;
    // Any failure leaves the text empty, which the caller checks for.
    if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &n) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &s)) {
        text = s;
        LocalFree(s);
    }
    CloseHandle(token);
    return text;
}

// Whether the file's access list, read back, holds every allow entry of
// `sddl` (SID and rights), or is none at all when `sddl` is null: Wine keeps
// only what its mode bits can say.
bool list_kept(const std::wstring& path, const wchar_t* sddl) {
    // READ_CONTROL is enough to read the access list; no right to the file's data is asked for.
    HANDLE h = CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    PACL now = nullptr;
    PSECURITY_DESCRIPTOR now_sd = nullptr;
    // The list returned points into the descriptor, so the descriptor is freed at the very end,
    // after the last comparison. Both are copies, and the handle can be closed at once.
    const DWORD rc = GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &now, nullptr,
                                     &now_sd);
    CloseHandle(h);
    if (rc != ERROR_SUCCESS)
        return false;
    bool kept = true;
    if (sddl == nullptr) {
        // A null list means no access control at all, which lets everyone do everything; a list
        // with no entries would let nobody in. Only the null one matches here.
        kept = now == nullptr;
    } else if (now == nullptr) {
        kept = false;
    } else {
        PSECURITY_DESCRIPTOR want_sd = nullptr;
        BOOL present = FALSE, defaulted = FALSE;
        PACL want = nullptr;
        // When the SDDL cannot be turned into a list, kept becomes false, and that also stops the
        // loop below from touching a null pointer.
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &want_sd, nullptr) ||
            !GetSecurityDescriptorDacl(want_sd, &present, &want, &defaulted) || want == nullptr)
            kept = false;
        // Looks up each wanted entry among those read back, in any order. Entries the file has
        // beyond the wanted ones do not count against it.
        for (DWORD i = 0; kept && i < want->AceCount; ++i) {
            void* w = nullptr;
            GetAce(want, i, &w);
            auto* wa = static_cast<ACCESS_ALLOWED_ACE*>(w);
            bool found = false;
            for (DWORD j = 0; !found && j < now->AceCount; ++j) {
                void* a = nullptr;
                GetAce(now, j, &a);
                auto* na = static_cast<ACCESS_ALLOWED_ACE*>(a);
                // SidStart is the first word of the SID stored inside the entry, so its address
                // serves as the SID. The rights may be wider than asked: full access, 0x1F01FF,
                // contains read access, 0x120089.
                found = na->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&na->SidStart, &wa->SidStart) &&
                        (na->Mask & wa->Mask) == wa->Mask;
            }
            kept = found;
        }
        if (want_sd != nullptr)
            LocalFree(want_sd);
    }
    LocalFree(now_sd);
    return kept;
}

// The trust and pins files are read only when nobody but their owner (and
// the system and its administrators) can write them, as on Linux.
TEST_F(WidePaths, SettingsFileRefusedWhenOthersMayWrite) {
    const std::wstring me = user_sid();
    ASSERT_FALSE(me.empty());
    struct row {
        const char* name;
        std::wstring dacl; // SDDL; empty for no access list at all
        bool read;
    };
    // Every list with entries starts from full access for the system and for the user, so the rows
    // differ just in what they add for others.
    const std::wstring owner = L"(A;;FA;;;SY)(A;;FA;;;" + me + L")";
    // In SDDL the letters' meaning depends on their place: in "(A;;FRWD;;;WD)" the first WD is the
    // right to change the access list and the second is Everyone. BA stands for the administrators
    // and BU for the users. The append row splits read and append (0x4) over two entries, so
    // checking the first entry for a group is not enough.
    const std::vector<row> rows = {
        {"owner_only", L"D:P" + owner, true},
        {"everyone_reads", L"D:P" + owner + L"(A;;FR;;;WD)", true},
        {"administrators_write", L"D:P" + owner + L"(A;;FA;;;BA)", true},
        {"everyone_writes", L"D:P" + owner + L"(A;;FRFW;;;WD)", false},
        {"users_write", L"D:P" + owner + L"(A;;FRFW;;;BU)", false},
        {"users_append", L"D:P" + owner + L"(A;;0x120089;;;BU)(A;;0x4;;;BU)", false},
        {"everyone_changes_the_list", L"D:P" + owner + L"(A;;FRWD;;;WD)", false},
        {"everyone_deletes", L"D:P" + owner + L"(A;;FRSD;;;WD)", false},
        {"no_list", L"", false},
    };
    // Names of the rows whose list did not survive, reported at the end.
    std::string skipped;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A file per row, so that no row starts from the list an earlier one set. The name is
        // plain ASCII and can be widened character by character.
        const std::wstring path = wide(L"settings-\u96ea-" + std::wstring(r.name, r.name + std::strlen(r.name)));
        FILE* f = _wfopen(path.c_str(), L"wb");
        ASSERT_NE(f, nullptr);
        std::fputs("-----BEGIN CERTIFICATE-----\n", f);
        std::fclose(f);

        // The list points into the descriptor, which must live until SetSecurityInfo has used it.
        // In the row without a list both stay null, and setting a null list opens the file to
        // everyone.
        PSECURITY_DESCRIPTOR sd = nullptr;
        PACL dacl = nullptr;
        if (!r.dacl.empty()) {
            BOOL present = FALSE, defaulted = FALSE;
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(r.dacl.c_str(), SDDL_REVISION_1, &sd,
                                                                             nullptr));
            ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
        }
        HANDLE h = CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // The protected flag keeps the folder's inheritable entries out; without it they would be
        // merged in and the row would test a different list.
        EXPECT_EQ(SetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, dacl, nullptr),
                  DWORD(ERROR_SUCCESS));
        CloseHandle(h);
        if (sd != nullptr)
            LocalFree(sd);

        // A row means something only if the file really carries its list. Under Wine a lost list
        // skips the row; on Windows it fails the test.
        if (!list_kept(path, r.dacl.empty() ? nullptr : r.dacl.c_str())) {
            ASSERT_TRUE(under_wine()) << "the access list set was not the one read back";
            skipped += std::string(skipped.empty() ? "" : ", ") + r.name;
            continue;
        }
        std::string text, reason;
        const settings_read got = read_settings_file(utf8(path).c_str(), 4u << 20, text, reason);
        if (r.read) {
            EXPECT_EQ(got, settings_read::read) << reason;
            EXPECT_EQ(text, "-----BEGIN CERTIFICATE-----\n");
        } else {
            // Append, delete and changing the list are refused for the same reason as plain
            // writing, and no contents are handed out.
            EXPECT_EQ(got, settings_read::refused);
            EXPECT_EQ(reason, "writable by others than its owner");
            EXPECT_EQ(text, "");
        }
    }

    // A file made as any program makes one takes its folder's list: read.
    const std::wstring plain = wide(L"settings-\u96ea-plain");
    // Left empty on purpose of the check: a file with no contents still counts as read, not as
    // refused.
    FILE* f = _wfopen(plain.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::string text, reason;
    EXPECT_EQ(read_settings_file(utf8(plain).c_str(), 4u << 20, text, reason), settings_read::read) << reason;

    // Placed last because GTEST_SKIP returns at once; the rows whose lists were kept and the plain
    // file have been checked by then.
    if (!skipped.empty())
        GTEST_SKIP() << "skipped under Wine (it keeps no access list beyond its mode bits): " << skipped;
}

class Sockets : public ::testing::Test {
  protected:
    // The session is a member, so it outlives TearDown: derived fixtures can still use sockets
    // there. A fixture with its own SetUp must call this one first.
    void SetUp() override { ASSERT_TRUE(layer_.started()); }
    sockets_layer_session layer_;
};

// select holds 64 sockets and the one of news; each is told apart.
TEST_F(Sockets, ReadSetWatchesSixtyFourSocketsAndTheNews) {
    std::vector<udp_socket> sockets;
    read_set set;
    for (size_t i = 0; i < read_set_capacity; ++i) {
        sockets.push_back(udp_socket::open_bound(addr_of("127.0.0.1")));
        ASSERT_TRUE(sockets.back().valid()) << i;
        ASSERT_TRUE(set.add(sockets.back().fd())) << i;
    }
    udp_socket extra = udp_socket::open_bound(addr_of("127.0.0.1"));
    EXPECT_FALSE(set.add(extra.fd())) << "a 65th socket";
    EXPECT_FALSE(set.add(sockets[0].fd())) << "a socket twice";
    wake_event news;
    ASSERT_TRUE(news.valid());
    // Accepted although the set is full of sockets, since the event has a place of its own.
    ASSERT_TRUE(set.add_event(news.fd()));
    EXPECT_FALSE(set.add_event(extra.fd())) << "a second descriptor of news";

    // Nothing has been sent or signalled yet, so the wait runs out and returns 0.
    EXPECT_EQ(set.wait(50), 0);
    uint32_t addr = 0;
    uint16_t port = 0;
    // The system picked the port, so it has to be asked for. The last socket added is the target,
    // to show that the final place in the set is watched too.
    ASSERT_EQ(sockets.back().local_address(&addr, &port), 0);
    const uint8_t datagram[3] = {1, 2, 3};
    ASSERT_EQ(extra.send_to(datagram, sizeof datagram, addr, port), 3);
    news.signal();
    // One datagram and one signal, so two descriptors are ready.
    EXPECT_EQ(set.wait(2000), 2);
    for (size_t i = 0; i + 1 < sockets.size(); ++i)
        EXPECT_FALSE(set.is_ready(sockets[i].fd())) << i;
    EXPECT_TRUE(set.is_ready(sockets.back().fd()));
    EXPECT_TRUE(set.is_ready(news.fd()));

    uint8_t small[2];
    uint32_t source = 0;
    // The result is the datagram's full length, 3, although the buffer holds 2, which lets a
    // caller notice the cut. The rest is discarded, so the next read finds nothing and must return
    // at once instead of blocking.
    EXPECT_EQ(sockets.back().receive_from(small, sizeof small, &source), 3) << "longer than the buffer";
    EXPECT_EQ(source, addr_of("127.0.0.1"));
    EXPECT_EQ(sockets.back().receive_from(small, sizeof small, &source), -1) << "nothing queued";
    EXPECT_EQ(last_error(), WSAEWOULDBLOCK);

    // Winsock's select refuses to wait on no sockets at all, unlike the POSIX one, which would
    // simply sleep.
    read_set empty;
    EXPECT_EQ(empty.wait(0), -1);
    EXPECT_EQ(last_error(), WSAEINVAL);
}

// The sweep's wake is a socket: a signal ends the wait at once, a drain
// clears it.
TEST_F(Sockets, WakeSocketEndsTheSweepWait) {
    wake_event wake;
    ASSERT_TRUE(wake.valid());
    icmp_read_set set(wake);
    std::vector<udp_socket> sockets;
    // The capacity counts the added sockets; the wake was handed over at construction and takes
    // none of these places.
    for (size_t i = 0; i < icmp_read_set::socket_capacity; ++i) {
        sockets.push_back(udp_socket::open_bound(addr_of("127.0.0.1")));
        ASSERT_TRUE(set.add(sockets.back().fd()));
    }
    udp_socket extra = udp_socket::open_bound(addr_of("127.0.0.1"));
    EXPECT_FALSE(set.add(extra.fd()));

    // Signalled twice but drained once below: a single drain must clear however many signals have
    // piled up.
    wake.signal();
    wake.signal();
    const DWORD before = GetTickCount();
    // The wake is not counted among the ready sockets, so the result is 0 as after a timeout, and
    // woken() tells the two apart.
    EXPECT_EQ(set.wait(5000), 0);
    EXPECT_TRUE(set.woken());
    // The unsigned difference stays right when the tick count wraps. 4000 ms is below the full
    // wait of 5000 and still leaves room for a slow machine.
    EXPECT_LT(GetTickCount() - before, 4000u) << "the signal ended the wait";
    wake.drain();
    EXPECT_EQ(set.wait(0), 0);
    EXPECT_FALSE(set.woken()) << "drained";
}

// The ICMP helper's requests (the sweep's without administrator rights) end
// at the caller's wait: one abandoned by its socket's close, or one that
// timed out before it, holds its handle, event and loopback peer no longer.
// 10.77.0.9 is on the test subnet and nobody's, so its requests go unanswered.
class IcmpHelper : public Sockets {
  protected:
    void SetUp() override {
        Sockets::SetUp();
        // Makes raw sockets unavailable even to an administrator, so the requests go through the
        // helper wherever the tests run.
        raw_icmp_refuse_raw_for_test(true);
    }
    // The refusal would otherwise carry over to tests that run later in the process.
    void TearDown() override { raw_icmp_refuse_raw_for_test(false); }
};

struct helper_case {
    const char* name;
    const char* target;
    size_t requests;
    DWORD close_after_ms; // after the last send; 0 abandons the requests
};

TEST_F(IcmpHelper, RequestsReleasedAtTheCallersWait) {
    constexpr int wait_ms = 100;        // the sweep's shortest
    constexpr DWORD margin_ms = 1500;   // far below the helper's longest wait, 6000 ms
    // With a wait of 100 ms, closing at 0 ms catches the requests still pending, and closing at
    // 600 ms comes after they have timed out. The first row's target is the test interface's own
    // address, which does answer.
    const helper_case cases[] = {
        {"answered", "10.77.0.1", 1, 500},
        {"abandoned", "10.77.0.9", 32, 0},
        {"timed_out_before_close", "10.77.0.9", 4, 600},
    };
    for (const helper_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count covers the whole process, so the checks compare against this starting value.
        const size_t before = icmp_helper_requests_for_test();
        // An ICMP echo request: type 8, code 0, a zero checksum, identifier 0x1234, sequence 1,
        // then the payload. The bytes not listed are zero, up to 24.
        const uint8_t request[24] = {8, 0, 0, 0, 0x12, 0x34, 0, 1, 's', 'w', 'l'};
        std::vector<socket_handle> sockets;
        for (size_t i = 0; i < c.requests; ++i) {
            const socket_handle fd = raw_icmp_open();
            ASSERT_NE(fd, no_socket) << last_error();
            sockets.push_back(fd);
            ASSERT_EQ(icmp_connect(fd, addr_of(c.target)), 0);
            ASSERT_EQ(icmp_send(fd, request, sizeof request, wait_ms), long(sizeof request)) << last_error();
        }
        const DWORD sent = GetTickCount();
        EXPECT_EQ(icmp_helper_requests_for_test(), before + c.requests);
        Sleep(c.close_after_ms);
        for (socket_handle fd : sockets)
            icmp_close(fd);
        // The limit is 1600 ms counted from the last send, not from the close, so the row that
        // closes at 600 ms has about 1000 ms left.
        while (icmp_helper_requests_for_test() > before && GetTickCount() - sent < wait_ms + margin_ms)
            Sleep(20);
        EXPECT_EQ(icmp_helper_requests_for_test(), before)
            << "still held " << GetTickCount() - sent << " ms after the last send";
    }
}

// A sweep with the shortest wait over a silent range: its abandoned
// requests end with their waits, so the helper holds about as many as are
// in flight, never one per address swept.
TEST_F(IcmpHelper, ShortSweepOverSilentRangeHoldsOnlyWhatIsInFlight) {
    constexpr int addresses = 160; // 10.77.0.60..219, nobody's
    // The sweep's own limit plus 16 for requests that have ended but are not yet released; far
    // from one per address is what the check is after.
    constexpr size_t bound = ping_max_in_flight + 16;
    ASSERT_EQ(_putenv_s(sweep_wait_variable, "100"), 0);
    ASSERT_EQ(_putenv_s(sweep_tries_variable, "1"), 0);
    std::vector<std::string> texts;
    // The texts are finished before any pointer is taken. Growing the vector moves the strings,
    // and pointers to short ones would then dangle.
    for (int i = 0; i < addresses; ++i)
        texts.push_back("10.77.0." + std::to_string(60 + i));
    std::vector<const char*> list;
    for (const std::string& t : texts)
        list.push_back(t.c_str());

    const size_t before = icmp_helper_requests_for_test();
    std::atomic<bool> swept{false};
    std::atomic<size_t> most{0};
    // Samples the held count every 5 ms while the sweep runs. This thread is the sole writer of
    // the peak, so a separate load and store lose no update.
    std::thread watch([&] {
        while (!swept.load()) {
            most.store(std::max(most.load(), icmp_helper_requests_for_test()));
            Sleep(5);
        }
    });
    int result = -1;
    {
        // The claim lives in this block, so it is given up before the clock for the release below
        // starts.
        const sweep_claim claim;
        result = ip_search_devices(claim, list.data(), addresses, 100, sweep_hooks{});
    }
    const DWORD ended = GetTickCount();
    swept.store(true);
    // No ASSERT stands between the thread's start and this join: an early return would destroy a
    // running thread and end the process.
    watch.join();
    // An empty value removes the variable in the Windows C runtime, so later sweeps use their
    // normal settings.
    _putenv_s(sweep_wait_variable, "");
    _putenv_s(sweep_tries_variable, "");
    EXPECT_EQ(result, 0);
    EXPECT_GT(most.load(), before) << "the helper carried the sweep";
    EXPECT_LE(most.load(), before + bound) << "requests held at once";
    // The last requests may still be in their 100 ms wait when the sweep returns, so they get up
    // to 2 s to be released.
    while (icmp_helper_requests_for_test() > before && GetTickCount() - ended < 2000)
        Sleep(20);
    EXPECT_EQ(icmp_helper_requests_for_test(), before) << "held after the sweep ended";
}

// The interface table as the system reports it, in dotted order.
TEST_F(Sockets, InterfaceTableHoldsTheTestInterfaces) {
    std::vector<ip_addr_row> rows;
    ASSERT_EQ(read_interface_table(rows), 0);
    // Returns the end iterator when the address is absent, so both results are asserted before
    // they are dereferenced.
    const auto find = [&](const char* text) {
        return std::find_if(rows.begin(), rows.end(),
                            [&](const ip_addr_row& r) { return r.addr == addr_of(text); });
    };
    ASSERT_NE(find("127.0.0.1"), rows.end());
    const auto test_if = find("10.77.0.1");
    ASSERT_NE(test_if, rows.end());
    EXPECT_EQ(test_if->mask, addr_of("255.255.255.0"));
    EXPECT_NE(test_if->ifindex, find("127.0.0.1")->ifindex);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const ip_addr_row& a, const ip_addr_row& b) {
        return ntohl(a.addr) < ntohl(b.addr);
    }));
    // An address from the table must be usable as it stands: the socket binds to it, comes with
    // broadcast already allowed, and reports the same address back.
    udp_socket s = udp_socket::open_bound(test_if->addr);
    ASSERT_TRUE(s.valid());
    BOOL broadcast = FALSE;
    int len = sizeof broadcast;
    ASSERT_EQ(getsockopt(static_cast<SOCKET>(s.fd()), SOL_SOCKET, SO_BROADCAST,
                         reinterpret_cast<char*>(&broadcast), &len), 0);
    EXPECT_TRUE(broadcast);
    uint32_t bound = 0;
    ASSERT_EQ(s.local_address(&bound), 0);
    EXPECT_EQ(bound, test_if->addr);
}

// The three ARP calls that Wine only stubs: each is read back, and a stub is
// reported, never passed.
class ArpCalls : public Sockets {
  protected:
    uint32_t test_ifindex() {
        std::vector<ip_addr_row> rows;
        EXPECT_EQ(read_interface_table(rows), 0);
        for (const ip_addr_row& r : rows)
            if (r.addr == addr_of("10.77.0.1"))
                return r.ifindex;
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded and
        // 0 returned.
        ADD_FAILURE() << "no test interface";
        return 0;
    }
    // Needs address and hardware address to match in the same row. The length is checked first, so
    // an entry without a full six-byte address is not compared.
    static bool holds(uint32_t addr, const uint8_t* mac) {
        std::vector<neigh_row> rows;
        EXPECT_EQ(read_neighbour_table(rows), 0);
        for (const neigh_row& r : rows)
            if (r.addr == addr && r.hw_len == 6 && std::memcmp(r.hw_addr, mac, 6) == 0)
                return true;
        return false;
    }
};

TEST_F(ArpCalls, StaticEntryCreatedAndDeleted) {
    // The 0x02 in the first byte marks a locally administered address, which no manufacturer
    // assigns.
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x77, 0x09};
    neigh_row row{};
    row.ifindex = test_ifindex();
    row.hw_len = 6;
    std::memcpy(row.hw_addr, mac, 6);
    row.addr = addr_of("10.77.0.9");
    row.type = neigh_type_static;
    ASSERT_EQ(create_neighbour_entry(row), 0);
    // Success from the create call proves nothing by itself, so the table is read again. The same
    // lookup after the deletion shows the entry gone.
    const bool created = holds(row.addr, mac);
    if (!created && under_wine())
        GTEST_SKIP() << "skipped under Wine: CreateIpNetEntry reports success and changes nothing";
    ASSERT_TRUE(created);
    // The deletion is given the entry as the system reports it, not the row made above.
    neigh_row read{};
    ASSERT_EQ(read_neighbour_entry(row.addr, row.ifindex, read), 0);
    EXPECT_EQ(read.type, uint32_t(neigh_type_static));
    ASSERT_EQ(delete_neighbour_entry(read), 0);
    EXPECT_FALSE(holds(row.addr, mac)) << "DeleteIpNetEntry left the entry";
}

TEST_F(ArpCalls, SendArpResolvesTheHostsOwnAddress) {
    // Two ULONGs give 8 aligned bytes for the 6 of the address. The length goes in as the room
    // available and comes out as the bytes written.
    ULONG mac[2] = {};
    ULONG length = 6;
    const DWORD rc = SendARP(addr_of("10.77.0.1"), 0, mac, &length);
    if (rc == ERROR_NOT_SUPPORTED && under_wine())
        GTEST_SKIP() << "skipped under Wine: SendARP returns ERROR_NOT_SUPPORTED";
    ASSERT_EQ(rc, DWORD(NO_ERROR));
    uint8_t through_layer[6];
    // The direct call sets the expected value, and the layer must give the same six bytes.
    ASSERT_EQ(hw_address_lookup(addr_of("10.77.0.1"), through_layer), 0);
    EXPECT_EQ(std::memcmp(through_layer, mac, 6), 0);
}

// A stand-in for SendARP, which Wine refuses at once: it answers after its
// delay, with its result and a hardware address ending in its tag, and
// counts the calls still running.
struct arp_stand_in {
    // Atomic because a call can still be running on another thread after the lookup that began it
    // has returned.
    static inline std::atomic<int> running{0};
    static inline std::atomic<DWORD> delay_ms{0};
    static inline std::atomic<DWORD> result{NO_ERROR};
    static inline std::atomic<uint8_t> tag{0};

    static unsigned long call(uint32_t, uint32_t, void* mac, unsigned long* length) {
        ++running;
        Sleep(delay_ms.load());
        // Result and tag are read after the delay, so a test must let a running call finish before
        // it sets new values, or the old call would answer with them.
        const DWORD rc = result.load();
        if (rc == NO_ERROR) {
            const uint8_t answer[6] = {0x02, 0x00, 0x5e, 0x10, 0x77, tag.load()};
            std::memcpy(mac, answer, 6);
            *length = 6;
        }
        // Counted down after the answer is written, so a count of 0 means no call will still write
        // to its buffer.
        --running;
        return rc;
    }
};

class HwLookupBound : public ArpCalls {
  protected:
    void SetUp() override {
        ArpCalls::SetUp();
        set_send_arp_for_test(&arp_stand_in::call);
    }
    void TearDown() override {
        // No stand-in call may outlive the test that set it.
        const DWORD since = GetTickCount();
        // Bounded to 10 s so that a stuck call cannot hang the whole run.
        while (arp_stand_in::running.load() > 0 && GetTickCount() - since < 10000)
            Sleep(20);
        set_send_arp_for_test(nullptr);
    }
};

struct lookup_case {
    const char* name;
    DWORD delay_ms; // the stand-in's
    DWORD result;   // the stand-in's
    int expected;   // hw_address_lookup's
    int error;      // its last error when it fails
    bool still_asking; // the stand-in's call outlived the lookup
};

// The lookup returns by its bound whatever SendARP does, and a late answer is
// dropped: it reaches neither the caller's buffer nor a later lookup.
// 10.77.0.20 is on the test subnet, nobody's, and in no table.
TEST_F(HwLookupBound, SendArpHoldsTheCallerAtMostTheBound) {
    // The late row's call would succeed, but 2 s after the lookup has given up, so the caller sees
    // a timeout. The refused row shows that the system's own error code is passed on unchanged.
    const lookup_case cases[] = {
        {"late", DWORD(hw_lookup_wait_ms) + 2000, NO_ERROR, -1, ERROR_TIMEOUT, true},
        {"answered", 0, NO_ERROR, 0, 0, false},
        {"refused", 0, ERROR_BAD_NET_NAME, -1, ERROR_BAD_NET_NAME, false},
    };
    uint8_t tag = 0;
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(c.name);
        arp_stand_in::delay_ms.store(c.delay_ms);
        arp_stand_in::result.store(c.result);
        // The tags run 1, 2, 3, so an answer left over from an earlier row could not pass for this
        // row's.
        arp_stand_in::tag.store(++tag);
        uint8_t mac[6];
        // Neither zero nor an answer, so a failed lookup is seen to clear the buffer and not
        // merely leave it alone.
        std::memset(mac, 0xee, sizeof mac);
        const int got = hw_address_lookup(addr_of("10.77.0.20"), mac);
        // Taken at once, before another call can change it.
        const int error = last_error();
        EXPECT_EQ(arp_stand_in::running.load() > 0, c.still_asking);
        EXPECT_EQ(got, c.expected);
        const uint8_t zero[6] = {};
        const uint8_t answer[6] = {0x02, 0x00, 0x5e, 0x10, 0x77, tag};
        if (c.expected == 0) {
            EXPECT_EQ(std::memcmp(mac, answer, 6), 0) << "this call's own answer";
        } else {
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(std::memcmp(mac, zero, 6), 0);
        }
        // The caller's buffer is its own again: nothing writes it later.
        std::memset(mac, 0xaa, sizeof mac);
        const DWORD since = GetTickCount();
        while (arp_stand_in::running.load() > 0 && GetTickCount() - since < c.delay_ms + 5000)
            Sleep(20);
        ASSERT_EQ(arp_stand_in::running.load(), 0);
        Sleep(100);
        EXPECT_TRUE(std::all_of(mac, mac + 6, [](uint8_t b) { return b == 0xaa; }));
    }
}

} // namespace
} // namespace swl
