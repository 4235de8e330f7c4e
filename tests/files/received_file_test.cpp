// The rules of the file operations that need no device: how a reply that
// should carry a file is judged, how a received file is written, and how
// configuration files are read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/tags.h"
#include "codec/tlv.h"
#include "ops/do_config_import.h"
#include "ops/do_partial_config_import.h"
#include "ops/received_data_rule.h"
#include "ops/write_received_file.h"
#include "status.h"

namespace swl {
namespace {

namespace fs = std::filesystem;

// One child of a reply as a test row spells it: a tag and its raw payload. The length written is
// payload.size(), so a payload may be empty or hold zero bytes.
struct child {
    uint32_t tag;
    std::string payload;
};

// Builds a container of the given tag with the children in row order. The order matters, because
// the rows differ in what stands before and after the data. The caller owns the result through the
// tlv_ptr; an empty vector gives a container with an empty list.
tlv_ptr reply_of(uint32_t tag, const std::vector<child>& children) {
    tlv_ptr reply(tlv_new());
    tlv_list* list = tlv_list_new();
    for (const child& c : children) {
        tlv_elem* e = tlv_new();
        tlv_set(e, c.tag, uint32_t(c.payload.size()),
                reinterpret_cast<const uint8_t*>(c.payload.data()));
        tlv_append(list, e);
    }
    tlv_set_children(reply.get(), tag, list);
    return reply;
}

// Sixteen bytes of filler: received_data_rule is passed no session id to compare with, so the
// value plays no part in these rows.
const child session{tag_session_id, std::string(16, 'S')};
// Packs the result into one byte, so -3 travels as 0xFD, and the rows that expect -3 back hold the
// reader to taking that byte as signed.
child result(int v) {
    return {tag_result, std::string(1, char(v))};
}
child data(const std::string& s) {
    return {tag_data, s};
}

TEST(received_data_rule, reply_shapes) {
    struct row {
        const char* name;
        uint32_t tag;
        std::vector<child> children;
        int expected;
        const char* file; // the payload written, or nullptr for none
    };
    // The rows pin which answer wins. A negative result ends the walk: 5 then -2 gives -2, and the
    // unknown element behind them, of the kind that gives -1 in other_element, changes nothing.
    // Otherwise the last positive result wins and a later zero does not clear it, so 4, 0, data,
    // 7, 0 gives 7. Success needs a data element, even an empty one; without it the answer is -1.
    // The limit of 10 is inclusive: 10 bytes pass, 11 give -41.
    const row rows[] = {
        {"session_result_0_data", tag_config_export, {session, result(0), data("cfg")}, 0, "cfg"},
        {"data_then_result_0", tag_config_export, {session, data("cfg"), result(0)}, 0, "cfg"},
        {"data_alone", tag_config_export, {data("cfg")}, 0, "cfg"},
        {"empty_data", tag_config_export, {session, data("")}, 0, ""},
        {"last_data_wins", tag_config_export, {data("one"), data("two")}, 0, "two"},
        {"negative_before_data",
         tag_config_export,
         {session, result(-3), data("cfg")},
         -3,
         nullptr},
        {"negative_after_data", tag_config_export, {data("cfg"), result(-3)}, -3, nullptr},
        {"positive_before_data", tag_config_export, {result(3), data("cfg")}, 3, nullptr},
        {"positive_after_data_not_a_count",
         tag_config_export,
         {data("cfg"), result(2)},
         2,
         nullptr},
        {"last_positive",
         tag_config_export,
         {result(4), result(0), data("x"), result(7), result(0)},
         7,
         nullptr},
        {"negative_stops_the_walk",
         tag_config_export,
         {result(5), result(-2), {0x1000099, ""}},
         -2,
         nullptr},
        {"result_0_without_data", tag_config_export, {session, result(0)}, -1, nullptr},
        {"session_alone", tag_config_export, {session}, -1, nullptr},
        {"result_without_payload", tag_config_export, {{tag_result, ""}, data("cfg")}, -1, nullptr},
        {"other_element", tag_config_export, {data("cfg"), {0x1000099, "x"}}, -1, nullptr},
        {"log_tag_in_export", tag_config_export, {{tag_log_data, "cfg"}}, -1, nullptr},
        {"foreign_container", tag_config_import, {data("cfg")}, -30, nullptr},
        {"no_children", tag_config_export, {}, -1, nullptr},
        {"data_over_limit", tag_config_export, {data(std::string(11, 'x'))}, -41, nullptr},
        {"data_at_limit", tag_config_export, {data(std::string(10, 'x'))}, 0, "xxxxxxxxxx"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tlv_ptr reply = reply_of(r.tag, r.children);
        const tlv_elem* got = nullptr;
        // The container asked for is the same in each row, so foreign_container gets -30 for its
        // own tag although its data child is well formed.
        EXPECT_EQ(received_data_rule(reply.get(), tag_config_export, tag_data, 10, &got),
                  r.expected);
        // Rows without a file check the code alone; what got holds after a refusal is not pinned
        // here.
        if (r.file) {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(got->bytes), got->length), r.file);
        }
    }
}

// Gives each test a directory of its own, removed with its contents afterwards, so entries() can
// count exactly what the test left behind. The suites received_file and config_files are aliases
// of this class and share its helpers.
class scratch_dir : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the XXXXXX, so this must be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/swlf-unit-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void write(const std::string& p, const std::string& s) {
        std::ofstream(p, std::ios::binary) << s;
    }
    // Counts direct entries without descending: a folder or a symlink counts as one.
    size_t entries() const {
        return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    int put(const std::string& p, const std::string& s) const {
        return write_received_file(p.c_str(), reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }

    fs::path dir_;
};

using received_file = scratch_dir;

TEST_F(received_file, creates_and_replaces_whole) {
    EXPECT_EQ(put(path("new.cfg"), "fresh"), st_ok);
    EXPECT_EQ(read(path("new.cfg")), "fresh");

    // The old content is longer than the new, so a write in place without truncation would leave a
    // tail. The mode 0640 set next differs from the 0644 of a plain create under umask 022, which
    // tells a kept mode from a fresh one.
    write(path("old.cfg"), "a much longer old content");
    ::chmod(path("old.cfg").c_str(), 0640);
    EXPECT_EQ(put(path("old.cfg"), "short"), st_ok);
    EXPECT_EQ(read(path("old.cfg")), "short");
    struct stat st;
    ASSERT_EQ(::stat(path("old.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replacement keeps the mode";

    EXPECT_EQ(put(path("empty.cfg"), ""), st_ok);
    EXPECT_EQ(read(path("empty.cfg")), "");
    EXPECT_EQ(entries(), 3u) << "no temporary file left";
}

TEST_F(received_file, through_a_link_the_named_file_is_replaced) {
    write(path("real.cfg"), "old");
    fs::create_symlink(path("real.cfg"), path("link.cfg"));
    EXPECT_EQ(put(path("link.cfg"), "new"), st_ok);
    // A rename over the name as given would turn link.cfg into a regular file and leave "old" in
    // real.cfg; these two checks exclude both.
    EXPECT_TRUE(fs::is_symlink(path("link.cfg")));
    EXPECT_EQ(read(path("real.cfg")), "new");
}

TEST_F(received_file, failures_leave_everything_as_it_was) {
    EXPECT_EQ(put(path("missing/x.cfg"), "x"), st_no_request);
    EXPECT_EQ(put("", "x"), st_no_request);
    EXPECT_EQ(write_received_file(nullptr, nullptr, 0), st_no_request);
    fs::create_directory(path("folder"));
    EXPECT_EQ(put(path("folder"), "x"), st_no_request) << "a folder is not written";
    // The one entry is the folder made above: neither the missing parent nor a temporary was
    // created.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(received_file, a_device_target_is_written_in_place) {
    // Replacing by rename would put a regular file where the device node is, so such a target has
    // to be opened and written directly.
    EXPECT_EQ(put("/dev/null", "bytes"), st_ok);
    // Writes to /dev/full fail with ENOSPC, which gives the effect of a full disk without needing
    // one.
    EXPECT_EQ(put("/dev/full", "bytes"), st_no_request) << "a failed write is reported";
}

using config_files = scratch_dir;

TEST_F(config_files, partial_text_reading) {
    struct row {
        const char* name;
        std::string content;
        int expected;
        std::string text;
    };
    const std::string at_limit(10240, 'k');
    // The limit of 10240 applies to the text after CR LF has become LF: 5119 + 2 + 5120 is 10241
    // bytes on disk but 10240 of text and passes, while 10000 + 240 + 2 shrinks only to 10241 and
    // fails. A zero byte ends the text but still counts towards the size, so 10240 bytes and one
    // zero are too large. In cr_lf_across_reads the CR is the 4096th byte and the LF the next, so
    // a reader working in 4096-byte blocks sees the pair split.
    const row rows[] = {
        {"crlf_becomes_lf", "a=1\r\nb=2\r\n", st_ok, "a=1\nb=2\n"},
        {"lone_cr_stays", "a\rb\r", st_ok, "a\rb\r"},
        {"cr_lf_across_reads", std::string(4095, 'x') + "\r\n" + "y", st_ok,
         std::string(4095, 'x') + "\ny"},
        {"ends_at_zero_byte", std::string("a=1\n\0b=2\n", 9), st_ok, "a=1\n"},
        {"empty", "", st_ok, ""},
        {"at_limit", at_limit, st_ok, at_limit},
        {"one_over", at_limit + "k", st_too_large, ""},
        {"at_limit_after_crlf", std::string(10000, 'k') + std::string(240, '\n') + "\r\n",
         st_too_large, ""},
        {"over_then_zero_still_over", at_limit + std::string("\0", 1), st_too_large, ""},
        {"fits_only_after_crlf", std::string(5119, 'k') + "\r\n" + std::string(5120, 'k'), st_ok,
         std::string(5119, 'k') + "\n" + std::string(5120, 'k')},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row overwrites the same file; ofstream truncates it on opening, so nothing of a
        // longer earlier row remains.
        write(path("p.txt"), r.content);
        std::string text;
        EXPECT_EQ(read_partial_config(path("p.txt").c_str(), text), r.expected);
        if (r.expected == st_ok) {
            EXPECT_EQ(text, r.text);
        }
    }
    std::string text;
    EXPECT_EQ(read_partial_config(path("none.txt").c_str(), text), st_no_request);
    EXPECT_EQ(read_partial_config(dir_.c_str(), text), st_no_request) << "no size for a folder";
    EXPECT_EQ(read_partial_config("", text), st_no_request);
}

TEST_F(config_files, whole_file_reading) {
    std::vector<uint8_t> out;
    write(path("c.bin"), std::string(100, 'c'));
    // The limit is inclusive: 100 bytes pass with a limit of 100 and are too large for 99. The
    // same vector serves all the calls, and its size is checked only after the success.
    EXPECT_EQ(read_whole_file(path("c.bin").c_str(), 100, out), st_ok);
    EXPECT_EQ(out.size(), 100u);
    EXPECT_EQ(read_whole_file(path("c.bin").c_str(), 99, out), st_too_large);
    EXPECT_EQ(read_whole_file(path("none").c_str(), 100, out), st_no_request);
    EXPECT_EQ(read_whole_file(dir_.c_str(), 100, out), st_no_request);
    EXPECT_EQ(read_whole_file("", 100, out), st_no_request);
}

} // namespace
} // namespace swl
