// The streamed exchange through real HTTPS to a loopback device stand-in:
// the body on the wire, the reply checks, progress lines, and a second
// upload to a host whose upload still runs. Server threads run beside the
// upload, so this also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/tags.h"
#include "codec/tlv.h"
#include "host/process_slots.h"
#include "loopback_server.h"
#include "status.h"
#include "transport/cmd_exchange_with_file.h"
#include "transport/upload_source_registry.h"
#include "wire.h"

namespace swl::test {
namespace {

// Exactly 16 characters, since the_id() copies 16 bytes from it. The id passed to the upload and
// the one in good_reply() both come from here and have to match, or the exchange ends in
// st_session_mismatch.
const std::string id_text = "0123456789abcdef";
using steady = std::chrono::steady_clock;

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

// The stream is flushed but not rewound, so its position is at the end of the content. The tests
// still expect the content on the wire from its first byte, which makes the positioning the job of
// cmd_exchange_with_file.
file_ptr file_of(const std::string& content) {
    file_ptr f(std::tmpfile());
    std::fwrite(content.data(), 1, content.size(), f.get());
    std::fflush(f.get());
    return f;
}

session_id the_id() {
    session_id id;
    std::memcpy(id.bytes, id_text.data(), 16);
    return id;
}

// The data element goes last and empty: on the wire the file's bytes follow its header directly,
// and the lengths around it grow by the file size. With another child behind it, those bytes would
// no longer fall inside the data element.
tlv_ptr firmware_request() {
    tlv_ptr request(tlv_new());
    tlv_list* list = tlv_list_new();
    tlv_elem* s = tlv_new();
    tlv_elem* d = tlv_new();
    tlv_set(s, tag_session_id, 16, reinterpret_cast<const uint8_t*>(id_text.data()));
    tlv_set(d, tag_data, 0, nullptr);
    tlv_append(list, s);
    tlv_append(list, d);
    tlv_set_children(request.get(), tag_firmware, list);
    return request;
}

std::string good_reply() {
    return message(tag_firmware, child(tag_session_id, id_text) + child(tag_result, byte(0)));
}

// Progress lines as a sink receives them (reply bodies filtered out), with
// the time each arrived and the upload each came with.
std::mutex lines_lock;
std::vector<std::pair<double, std::string>> lines;
std::vector<std::string> line_uploads;
// Set only by the test that checks times, just before its upload; elsewhere the times in lines
// carry no meaning.
steady::time_point started;
// The text and the upload name are stored under one hold of the lock, so lines[i] and
// line_uploads[i] belong to the same call. The text is copied by its length, and a null upload
// name becomes a visible marker, since a std::string cannot be built from null.
void test_sink(const char* text, size_t length, const char* upload) {
    if (length == 0 || text[0] == 'N')
        return;
    std::lock_guard<std::mutex> hold(lines_lock);
    lines.emplace_back(std::chrono::duration<double>(steady::now() - started).count(),
                       std::string(text, length));
    line_uploads.emplace_back(upload != nullptr ? upload : "<none>");
}

class streamed : public ::testing::Test {
  protected:
    // The server is shared by the whole suite, so a test installs its own script before uploading.
    // If the registry cannot be created, the assertion returns before the server exists, which is
    // why SetUp tests the pointer first.
    static void SetUpTestSuite() {
        url_scheme.store("https");
        ASSERT_TRUE(upload_source_registry_create());
        progress_sink.store(&test_sink); // the upload installs nothing over it
        server = std::make_unique<loopback_server>();
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override {
        ASSERT_TRUE(server && server->valid());
        std::lock_guard<std::mutex> hold(lines_lock);
        lines.clear();
        line_uploads.clear();
    }

    // Runs one exchange to its end and returns its code. The reply element in raw is owned here:
    // it passes to *reply if the caller wants it, and is freed otherwise. A reply left behind by a
    // failed exchange is passed on too, so reply_checks can notice it.
    int upload(FILE* file, tlv_ptr* reply = nullptr, int timeout = 10) {
        tlv_ptr request = firmware_request();
        tlv_elem* raw = nullptr;
        const int rc = cmd_exchange_with_file(&raw, "127.0.0.1", server->port(), request.get(),
                                              file, the_id(), timeout, nullptr);
        if (reply)
            reply->reset(raw);
        else
            tlv_free(raw);
        return rc;
    }

    static inline std::unique_ptr<loopback_server> server;
};

// Size 0 leaves the data element empty, 1480 fills one read chunk exactly, and 1481 spills a
// single byte into a second.
TEST_F(streamed, body_is_prefix_with_grown_lengths_then_the_file) {
    // The stand-in refuses form-typed bodies over 8 KiB (libcurl's default
    // POST type); large images are covered against the device simulator.
    for (size_t size : {size_t(0), size_t(1480), size_t(1481), size_t(8000)}) {
        SCOPED_TRACE(size);
        server->script([](const std::string&) { return scripted_reply{good_reply()}; });
        std::string content(size, '\0');
        // The step of 13 runs through all 256 byte values before repeating, zero included (first
        // at i = 157, where 157 * 13 + 7 = 2048), so a body handled as text would be cut short.
        for (size_t i = 0; i < size; ++i)
            content[i] = char(i * 13 + 7);
        file_ptr f = file_of(content);
        tlv_ptr reply;
        ASSERT_EQ(upload(f.get(), &reply), st_ok);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->tag, tag_firmware);
        const uint32_t n = uint32_t(size);
        // The session child takes 8 + 16 bytes and the data header 8, hence 32 + n inside the
        // firmware element; that element's own header makes it 40 + n in the root. For 1480 bytes
        // these are 1512 and 1520. The file starts at offset 56: 8 for the leading text, 8 for
        // each outer header, then the 32.
        const std::string expected =
            "vorn_cmd" + le32(tag_root) + le32(40 + n) + le32(tag_firmware) + le32(32 + n) +
            child(tag_session_id, id_text) + le32(tag_data) + le32(n) + content;
        auto seen = server->requests();
        // A count of one on each pass relies on script() dropping the requests of the pass before.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].size(), 56 + size);
        EXPECT_TRUE(seen[0] == expected);
    }
}

TEST_F(streamed, reply_checks) {
    struct row {
        const char* name;
        std::string body;
        int expected;
    };
    const row rows[] = {
        {"good", good_reply(), st_ok},
        {"empty", "", st_empty_body},
        {"html", "<html></html>", st_bad_body},
        {"one_byte_more", good_reply() + "!", st_long_body},
        {"other_session",
         message(tag_firmware,
                 child(tag_session_id, "fedcba9876543210") + child(tag_result, byte(0))),
         st_session_mismatch},
        {"no_session", message(tag_firmware, child(tag_result, byte(0))), st_session_mismatch},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The lambda refers into rows, so it may be called only while this test runs.
        server->script([&](const std::string&) { return scripted_reply{r.body}; });
        file_ptr f = file_of("image");
        tlv_ptr reply;
        EXPECT_EQ(upload(f.get(), &reply), r.expected);
        // A reply is handed out exactly when the exchange succeeds; a rejected one must not reach
        // the caller.
        EXPECT_EQ(bool(reply), r.expected == st_ok);
    }
    EXPECT_EQ(upload(nullptr), st_no_request);
}

TEST_F(streamed, progress_lines_once_a_second_then_100_while_the_device_works) {
    server->script([](const std::string&) {
        scripted_reply r{good_reply()};
        // The 6000 bytes leave quickly, so nearly all of the 3.5 s is waiting: lines fall due at
        // about 1, 2 and 3 s, each already at 100.
        r.delay_ms = 3500;
        return r;
    });
    file_ptr f = file_of(std::string(6000, 'i'));
    started = steady::now();
    ASSERT_EQ(upload(f.get()), st_ok);
    std::lock_guard<std::mutex> hold(lines_lock);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_LE(lines.size(), 3u) << "3.5 s of transfer gives at most three";
    EXPECT_GE(lines[0].first, 0.95) << "none in the first second";
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].second, "100 127.0.0.1") << "sent, waiting for the reply";
        EXPECT_EQ(line_uploads[i], "127.0.0.1") << "each line names the upload it came with";
        if (i > 0) {
            EXPECT_GE(lines[i].first - lines[i - 1].first, 0.95);
        }
    }
}

TEST_F(streamed, no_progress_line_for_a_transfer_under_a_second) {
    server->script([](const std::string&) { return scripted_reply{good_reply()}; });
    file_ptr f = file_of(std::string(5000, 'i'));
    ASSERT_EQ(upload(f.get()), st_ok);
    std::lock_guard<std::mutex> hold(lines_lock);
    EXPECT_TRUE(lines.empty());
}

TEST_F(streamed, second_upload_to_a_host_still_uploading_sends_nothing) {
    server->script([](const std::string&) {
        scripted_reply r{good_reply()};
        r.delay_ms = 800;
        return r;
    });
    file_ptr first = file_of(std::string(4000, 'a'));
    file_ptr second = file_of(std::string(3000, 'b'));
    int first_rc = 99;
    std::thread t([&] { first_rc = upload(first.get()); });
    const auto deadline = steady::now() + std::chrono::seconds(5);
    // A recorded request shows that the first upload has reached the server, and the 800 ms delay
    // then keeps it running while the second one starts. The deadline ends the wait if no request
    // arrives.
    while (server->requests().empty() && steady::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Not an ASSERT: returning before the join would destroy a running std::thread, which
    // terminates the process.
    EXPECT_EQ(upload(second.get()), st_fail);
    t.join();
    // Read only after join(), which orders it behind the write in the thread.
    EXPECT_EQ(first_rc, st_ok);
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u) << "the second upload sent nothing";
    // The first 56 bytes are the encoded request; the rest is the image alone.
    EXPECT_EQ(seen[0].substr(56), std::string(4000, 'a')) << "one image, not two spliced";
}

} // namespace
} // namespace swl::test
