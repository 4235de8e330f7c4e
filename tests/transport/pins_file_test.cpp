// The pins file's lines as the library takes them, and the checks every
// per-user trust file passes before it is read, on real files and modes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host/log.h"
#include "transport/pins_file.h"
#include "transport/user_file.h"

namespace swl::test {
namespace {

// Both keys have the accepted shape, "sha256//" and then 43 base64 digits with one "=". The second
// ends in "+", so a digit that is neither letter nor number is covered as well.
const std::string k1 = "sha256//" + std::string(43, 'A') + "=";
const std::string k2 = "sha256//" + std::string(42, 'b') + "+=";

// The log is flushed after run and before the capture ends, so the returned text holds all that
// run logged. GoogleTest allows one stdout capture at a time, so run must not start its own.
std::string captured(const std::function<void()>& run) {
    ::testing::internal::CaptureStdout();
    run();
    host_log_flush();
    return ::testing::internal::GetCapturedStdout();
}

TEST(pins_file, lines) {
    struct row {
        const char* name;
        std::string text;
        pin_table expected;
        // Compared as a whole, so an empty string demands that nothing is logged.
        std::string log;
    };
    // "p" is the label the test passes to parse_pins. The number is the same for all rows because
    // each rejected line is the first of its text.
    const std::string bad = "pins file p line 1 ignored: not ADDRESS sha256//BASE64 [legacy]\n";
    // An entry holds the keys of one address, joined with ";" when there are several, and one
    // legacy flag. The flag covers the address: with k1 on a plain line and k2 on a legacy line,
    // the entry is "k1;k2" with true.
    const device_pins p1{k1, false}, p2{k2, false}, legacy1{k1, true};
    // The bad keys differ from k1 in one respect each. key_one_short drops two characters and adds
    // "=", leaving 42 digits; key_without_padding has the right 44 characters but no "=";
    // key_with_a_bad_digit has the right length and padding but contains "-", which standard
    // base64 lacks.
    const row rows[] = {
        {"one_pin", "10.0.0.5 " + k1 + "\n", {{"10.0.0.5", p1}}, ""},
        {"no_final_newline_crlf_and_tabs", "10.0.0.5\t" + k1 + "\r", {{"10.0.0.5", p1}}, ""},
        {"blank_and_comment_lines",
         "\n  \n# 10.0.0.5 " + k1 + "\n10.0.0.6 " + k2 + "\n",
         {{"10.0.0.6", p2}},
         ""},
        {"two_keys_of_one_address",
         "10.0.0.5 " + k1 + "\n10.0.0.5 " + k2 + "\n",
         {{"10.0.0.5", {k1 + ";" + k2, false}}},
         ""},
        {"legacy", "10.0.0.5 " + k1 + " legacy\n", {{"10.0.0.5", legacy1}}, ""},
        {"legacy_with_tabs_and_crlf",
         "10.0.0.5\t" + k1 + "\tlegacy\r\n",
         {{"10.0.0.5", legacy1}},
         ""},
        {"legacy_on_one_of_two_lines",
         "10.0.0.5 " + k1 + "\n10.0.0.5 " + k2 + " legacy\n",
         {{"10.0.0.5", {k1 + ";" + k2, true}}},
         ""},
        {"legacy_of_one_address_only",
         "10.0.0.5 " + k1 + " legacy\n10.0.0.6 " + k2 + "\n",
         {{"10.0.0.5", legacy1}, {"10.0.0.6", p2}},
         ""},
        {"address_alone", "10.0.0.5\n", {}, bad},
        {"third_word", "10.0.0.5 " + k1 + " x\n", {}, bad},
        {"legacy_in_capitals", "10.0.0.5 " + k1 + " LEGACY\n", {}, bad},
        {"legacy_then_a_fourth_word", "10.0.0.5 " + k1 + " legacy x\n", {}, bad},
        {"legacy_twice", "10.0.0.5 " + k1 + " legacy legacy\n", {}, bad},
        {"legacy_without_a_pin", "10.0.0.5 legacy\n", {}, bad},
        {"legacy_before_the_key", "10.0.0.5 legacy " + k1 + "\n", {}, bad},
        {"legacy_with_a_bad_key", "10.0.0.5 sha256//short legacy\n", {}, bad},
        {"ignored_legacy_line_keeps_the_good_one",
         "10.0.0.5 sha256//short legacy\n10.0.0.5 " + k1 + "\n",
         {{"10.0.0.5", p1}},
         bad},
        {"other_hash", "10.0.0.5 sha1//" + std::string(43, 'A') + "=\n", {}, bad},
        {"key_one_short", "10.0.0.5 " + k1.substr(0, k1.size() - 2) + "=\n", {}, bad},
        {"key_without_padding", "10.0.0.5 " + k1.substr(0, k1.size() - 1) + "A\n", {}, bad},
        {"key_with_a_bad_digit", "10.0.0.5 sha256//" + std::string(42, 'A') + "-=\n", {}, bad},
        {"two_keys_on_one_line", "10.0.0.5 " + k1 + ";" + k2 + "\n", {}, bad},
        {"bad_line_then_good", "x\n10.0.0.5 " + k1 + "\n", {{"10.0.0.5", p1}}, bad},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        pin_table got;
        const std::string log = captured([&] { got = parse_pins(r.text, "p"); });
        // The whole table is compared, so a rejected line must leave no trace: address_alone
        // expects an empty table, not an entry without a key.
        EXPECT_EQ(got, r.expected);
        EXPECT_EQ(log, r.log);
    }
}

// Gives each test a new folder and deletes it with everything inside, so the files, folder and
// fifo made for the rows need no cleanup of their own.
class user_files : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/swl-user-file.XXXXXX";
        // A failed ASSERT in SetUp keeps the test body from running, so no row works with an empty
        // dir.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

TEST_F(user_files, checks_before_reading) {
    struct row {
        const char* name;
        const char* kind; // "file", "dir", "fifo", "none"
        mode_t mode;
        // Decides what a missing file means: with false it is absent and nothing is logged, with
        // true it is refused and the system's error text is logged.
        bool named;
        user_file expected;
        // nullptr means that no log line is expected.
        const char* reason;
    };
    // Only write bits for others lead to refusal: 0660 has the group's and 0602 everyone's, while
    // 0644 adds read bits alone and passes. The folder and the fifo have owner-only modes, so it
    // is their type that refuses them.
    const row rows[] = {
        {"owner_only", "file", 0600, false, user_file::read, nullptr},
        {"readable_by_all", "file", 0644, false, user_file::read, nullptr},
        {"read_only", "file", 0400, false, user_file::read, nullptr},
        {"group_writable", "file", 0660, false, user_file::refused,
         "writable by others than its owner"},
        {"world_writable", "file", 0602, false, user_file::refused,
         "writable by others than its owner"},
        {"folder", "dir", 0700, false, user_file::refused, "cannot be read (not a regular file)"},
        // Opened without waiting for a writer, then refused.
        {"fifo", "fifo", 0600, false, user_file::refused, "cannot be read (not a regular file)"},
        {"missing", "none", 0, false, user_file::absent, nullptr},
        {"missing_but_named", "none", 0, true, user_file::refused,
         "cannot be read (No such file or directory)"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Named after the row, so the entries stay apart in the shared folder.
        const std::string path = dir + "/" + r.name;
        if (std::string(r.kind) == "file") {
            std::ofstream(path) << "content\n";
            // The umask affects the mode a new file gets, so chmod sets the exact bits afterwards.
            // It also has to follow the write, since the 0400 row takes write permission away. The
            // temporary stream has closed the file by then.
            ASSERT_EQ(chmod(path.c_str(), r.mode), 0);
        } else if (std::string(r.kind) == "dir") {
            ASSERT_EQ(mkdir(path.c_str(), r.mode), 0);
        } else if (std::string(r.kind) == "fifo") {
            ASSERT_EQ(mkfifo(path.c_str(), r.mode), 0);
        }
        std::string text;
        user_file got = user_file::absent;
        const std::string log =
            captured([&] { got = read_user_file(path, "test file", r.named, text); });
        EXPECT_EQ(got, r.expected);
        // The text must stay empty unless the file was accepted, so refused content never reaches
        // the caller.
        EXPECT_EQ(text, got == user_file::read ? "content\n" : "");
        EXPECT_EQ(log, r.reason ? "test file " + path + " ignored: " + r.reason + "\n" : "");
    }
}

// The rows show the order of choice: an absolute XDG_CONFIG_HOME wins, an empty or relative one
// counts as unset and gives way to .config under HOME, and with neither variable the path is
// empty.
TEST(user_config_path, from_the_environment) {
    struct row {
        const char* name;
        const char* xdg; // nullptr: unset
        const char* home;
        std::string expected;
    };
    const row rows[] = {
        {"xdg", "/x/cfg", "/home/u", "/x/cfg/swlink64/pins"},
        {"xdg_empty", "", "/home/u", "/home/u/.config/swlink64/pins"},
        {"xdg_relative", "cfg", "/home/u", "/home/u/.config/swlink64/pins"},
        {"home_only", nullptr, "/home/u", "/home/u/.config/swlink64/pins"},
        {"neither", nullptr, nullptr, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Both variables are set or removed in every row, so no row sees the values of the one
        // before. These changes last beyond the test: after the final row both are unset in the
        // process.
        r.xdg ? setenv("XDG_CONFIG_HOME", r.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
        r.home ? setenv("HOME", r.home, 1) : unsetenv("HOME");
        EXPECT_EQ(user_config_path("pins"), r.expected);
    }
}

} // namespace
} // namespace swl::test
