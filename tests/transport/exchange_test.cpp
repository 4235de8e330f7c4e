// cmd_exchange through real HTTPS to a loopback server that the platform
// trust store accepts: framing, every outcome of a transfer, and the checks
// a response body passes.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "https_fixture.h"
#include "status.h"
#include "transport/cmd_endpoint.h"
#include "transport/curl_handle.h"
#include "transport/reply_buffer.h"
#include "transport/session.h"
#include "wire.h"

namespace swl::test {
namespace {

// The line an exchange logs for a timeout of 3, the value most tests here pass.
const std::string timeout_line = "----------------------Timeout:3------------------\n";
// Session ids are 16 bytes without a terminator, which is why the tests build strings from them
// with an explicit length.
const std::string id_a = "ABCDEFGHIJKLMNOP";
const std::string id_b = "abcdefghijklmnop";

using exchange = https_suite;

// First in the binary, so that these threads race for the first use of the
// trust store.
TEST_F(exchange, concurrent_exchanges_share_one_trust_store) {
    server->script([](const std::string&) {
        return scripted_reply{message(tag_handshake, child(tag_session_id, id_a))};
    });
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 3; ++i) {
                session_id id;
                // Both the status and the id have to be right, so a call that succeeds with a
                // damaged id is not counted.
                if (get_session_id(id, "127.0.0.1", server->port(), 5) == st_ok &&
                    std::string(reinterpret_cast<char*>(id.bytes), 16) == id_a)
                    ++good;
            }
        });
    for (auto& t : threads)
        t.join();
    // Four threads with three calls each make 12. The server must have seen the same number, so no
    // call was repeated or answered without a request.
    EXPECT_EQ(good.load(), 12);
    EXPECT_EQ(server->requests().size(), 12u);
}

TEST_F(exchange, request_is_prefix_and_one_framed_element) {
    server->script([](const std::string&) { return scripted_reply{message(tag_info, "")}; });
    tlv_ptr request = empty_request(tag_info);
    auto out = run_exchange("127.0.0.1", server->port(), request.get(), 3);
    EXPECT_EQ(out.status, st_ok);
    auto seen = server->requests();
    ASSERT_EQ(seen.size(), 1u);
    // The root length of 8 covers the inner element's tag and length, four bytes each, as that
    // element has no payload. With the 8-byte prefix and the root's own 8 bytes the request is 24
    // bytes long.
    EXPECT_EQ(seen[0], "vorn_cmd" + le32(tag_root) + le32(8) + le32(tag_info) + le32(0));
    EXPECT_EQ(request->tag, tag_info); // only read
    EXPECT_EQ(request->length, 0u);
}

TEST_F(exchange, response_body_checks) {
    const std::string two_ids =
        message(tag_handshake, child(tag_session_id, id_a) + child(tag_session_id, id_b));
    const std::string leaf_reply = message(tag_data, "Model: x");
    struct row {
        const char* name;
        std::string body;
        int http_status;
        int expected;
    };
    // The declared lengths decide, not the HTTP status: an HTML page gives st_bad_body with 500
    // and with 200 alike. A surplus byte and a missing byte have different statuses. In
    // length_near_4_gib, 0xFFFFFFF8 plus the 8-byte element header wraps to 0 in 32 bits, so a sum
    // in that width would seem to fit. In children_do_not_fit the outer lengths agree with the
    // body, but the child claims 100 bytes and has 8, so the failure comes from decoding the
    // children and is st_fail.
    const row rows[] = {
        {"container_of_exact_size", two_ids, 200, st_ok},
        {"leaf_of_exact_size", leaf_reply, 200, st_ok},
        {"one_byte_more", leaf_reply + "!", 200, st_long_body},
        {"one_byte_less", leaf_reply.substr(0, leaf_reply.size() - 1), 200, st_bad_body},
        {"html_error_page", "<html><body>Internal error</body></html>", 500, st_bad_body},
        {"html_page_with_200", "<html><body>hello</body></html>", 200, st_bad_body},
        {"empty_with_200", "", 200, st_empty_body},
        {"three_bytes", "NRO", 200, st_bad_body},
        {"root_tag_alone", "NROV", 200, st_bad_body},
        {"header_cut_short", "NROV" + le32(8) + le32(tag_info), 200, st_bad_body},
        {"length_near_4_gib", "NROV" + le32(8) + le32(tag_info) + le32(0xFFFFFFF8u), 200,
         st_bad_body},
        {"children_do_not_fit",
         message(tag_info, le32(tag_session_id) + le32(100) + std::string(8, 'x')), 200, st_fail},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        server->script([&r](const std::string&) {
            scripted_reply reply{r.body};
            reply.status = r.http_status;
            return reply;
        });
        tlv_ptr request = empty_request(tag_info);
        auto out = run_exchange("127.0.0.1", server->port(), request.get(), 3);
        EXPECT_EQ(out.status, r.expected);
        // A reply is handed out only with st_ok; a body that fails a check must not leave a partly
        // decoded tree with the caller.
        EXPECT_EQ(out.reply != nullptr, r.expected == st_ok);
        EXPECT_EQ(count_of(out.log, timeout_line), 1u) << out.log;
        // The transfer itself succeeded in each of these rows, so a refused body must not be
        // logged as a curl error.
        EXPECT_EQ(count_of(out.log, "curl error"), 0u) << out.log;
    }

    server->script([&](const std::string&) { return scripted_reply{two_ids}; });
    tlv_ptr request = empty_request(tag_handshake);
    auto out = run_exchange("127.0.0.1", server->port(), request.get(), 3);
    ASSERT_EQ(out.status, st_ok);
    // The 8 bytes taken off are the root tag and the length field, which the length does not
    // count. Encoding the decoded tree again and comparing it with the body shows that both
    // children with the same tag were kept, in their order.
    EXPECT_EQ("NROV" + le32(uint32_t(two_ids.size() - 8)) + encoded(out.reply.get()), two_ids);
}

struct sink_record {
    std::mutex mutex;
    int calls = 0;
    std::string last;
    // Cleared by a call that brings no more text than the one before it, since the sink is given
    // the whole body so far and not just the new chunk.
    bool growing = true;
    bool upload_named = false; // an ordinary exchange belongs to no upload
};
sink_record sink_seen;

void recording_sink(const char* text, size_t length, const char* upload) {
    std::lock_guard<std::mutex> lock(sink_seen.mutex);
    if (upload != nullptr)
        sink_seen.upload_named = true;
    if (length <= sink_seen.last.size())
        sink_seen.growing = false;
    // Copied by length, because the body is binary and its length fields contain zero bytes.
    sink_seen.last.assign(text, length);
    ++sink_seen.calls;
}

TEST_F(exchange, body_arriving_in_pieces_is_joined_and_fed_to_the_sink) {
    const std::string body =
        message(tag_handshake, child(tag_session_id, id_a) + child(tag_result, byte(-3)));
    struct row {
        const char* name;
        std::vector<size_t> pieces;
    };
    // The sizes are the first pieces to send and need not cover the body; the rest follows them.
    // The offsets are chosen to cut fields: {2, 3} cuts after byte 2, inside the root tag, and
    // after byte 5, inside the root length, while {13} cuts one byte into the length of the
    // handshake element, which starts at offset 12.
    const row rows[] = {
        {"first_byte_alone", {1}},
        {"split_inside_root_tag", {2, 3}},
        {"split_inside_reply_length", {13}},
        {"seven_byte_pieces", {7, 7, 7, 7, 7, 7}},
        {"one_byte_pieces", std::vector<size_t>(12, 1)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        {
            // The record outlives a row, so it is reset before the next exchange; a leftover body
            // of the same size would otherwise clear growing. The upload_named flag is not reset
            // and stays set once raised.
            std::lock_guard<std::mutex> lock(sink_seen.mutex);
            sink_seen.calls = 0;
            sink_seen.last.clear();
            sink_seen.growing = true;
        }
        server->script([&](const std::string&) {
            scripted_reply reply{body};
            reply.pieces = r.pieces;
            return reply;
        });
        progress_sink.store(&recording_sink);
        tlv_ptr request = empty_request(tag_handshake);
        auto out = run_exchange("127.0.0.1", server->port(), request.get(), 3);
        // The sink is global, so it is taken out before the ASSERT below, which could leave the
        // test with it still installed.
        progress_sink.store(nullptr);
        ASSERT_EQ(out.status, st_ok);
        EXPECT_EQ("NROV" + le32(uint32_t(body.size() - 8)) + encoded(out.reply.get()), body);
        std::lock_guard<std::mutex> lock(sink_seen.mutex);
        // Only a lower bound can be checked, since the network may join pieces before libcurl
        // hands them over.
        EXPECT_GE(sink_seen.calls, 2);
        EXPECT_TRUE(sink_seen.growing);
        EXPECT_FALSE(sink_seen.upload_named);
        EXPECT_EQ(sink_seen.last, body);
    }
}

TEST_F(exchange, transfer_outcomes) {
    // A second server whose certificate comes from an authority that the trust store does not
    // accept. It would answer properly, so only certificate verification can make its row fail.
    loopback_server foreign("other");
    ASSERT_TRUE(foreign.valid());
    foreign.script([](const std::string&) { return scripted_reply{message(tag_info, "")}; });
    struct row {
        const char* name;
        std::string host;
        int port;
        int delay_ms;
        int timeout;
        int expected;
        const char* log;
    };
    const std::string too_long_host(1100, 'a');
    const row rows[] = {
        {"refused_connection", "127.0.0.1", closed_port(), 0, 3, st_no_connection, nullptr},
        {"slower_than_timeout", "127.0.0.1", server->port(), 2500, 1, st_timeout, nullptr},
        {"certificate_of_another_ca", "127.0.0.1", foreign.port(), 0, 3, st_fail,
         "curl error 60\n"},
        {"host_not_named_by_certificate", "localhost", server->port(), 0, 3, st_fail,
         "curl error 60\n"},
        {"url_does_not_fit", too_long_host, server->port(), 0, 3, st_fail, nullptr},
        {"negative_timeout_gets_the_fixed_limit", "127.0.0.1", server->port(), 0, -1, st_ok,
         nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        server->script([&r](const std::string&) {
            scripted_reply reply{message(tag_info, "")};
            reply.delay_ms = r.delay_ms;
            return reply;
        });
        tlv_ptr request = empty_request(tag_info);
        auto out = run_exchange(r.host.c_str(), r.port, request.get(), r.timeout);
        EXPECT_EQ(out.status, r.expected);
        EXPECT_EQ(out.reply != nullptr, r.expected == st_ok);
        const std::string line =
            "----------------------Timeout:" + std::to_string(r.timeout) + "------------------\n";
        // The timeout is logged as the caller gave it, so -1 appears as -1 and not as the limit
        // used in its place. The line is there even when the URL does not fit.
        EXPECT_EQ(count_of(out.log, line), 1u) << out.log;
        // A row without an expected line must log no curl error at all: a refused connection and a
        // timeout are reported through their own status.
        const char* expected_log = r.log ? r.log : "curl error";
        EXPECT_EQ(count_of(out.log, expected_log), r.log ? 1u : 0u) << out.log;
    }
    EXPECT_TRUE(foreign.requests().empty()); // verification failed before any request
}

// libcurl's verbose trace of an exchange is gathered while it runs; by the
// time the exchange returns, all of it is on standard error, once, whatever
// the outcome.
TEST_F(exchange, trace_is_on_standard_error_when_the_exchange_returns) {
    struct row {
        const char* name;
        int port;
        int delay_ms;
        int timeout;
        int expected;
        std::vector<std::string> lines;
    };
    // The expected lines follow how far each exchange got. A refused connection shows just the
    // attempt, and the timed-out one also shows the request that went out, but no response line is
    // looked for.
    const row rows[] = {
        {"answered", server->port(), 0, 3, st_ok,
         {"Trying 127.0.0.1:", "> POST /vorn_cmd/vorn_cmd HTTP/1.1", "< HTTP/1.1 200"}},
        {"refused", closed_port(), 0, 3, st_no_connection, {"Trying 127.0.0.1:"}},
        {"timed_out", server->port(), 2500, 1, st_timeout,
         {"Trying 127.0.0.1:", "> POST /vorn_cmd/vorn_cmd HTTP/1.1"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        server->script([&r](const std::string&) {
            scripted_reply reply{message(tag_info, "")};
            reply.delay_ms = r.delay_ms;
            return reply;
        });
        tlv_ptr request = empty_request(tag_info);
        ::testing::internal::CaptureStderr();
        auto out = run_exchange("127.0.0.1", r.port, request.get(), r.timeout);
        // The capture ends right after the exchange returns, so trace text written any later would
        // be missing and the counts below would fail.
        const std::string trace = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.status, r.expected);
        for (const std::string& line : r.lines)
            EXPECT_EQ(count_of(trace, line), 1u) << line << " in:\n" << trace;
    }
}

// libcurl reads a timeout of 0 as no limit at all; the shared options put a
// limit in its place (lowered from 30 s here), so a stalled device times out.
TEST_F(exchange, timeout_of_zero_or_less_still_limits_a_stalled_device) {
    server->script([](const std::string&) {
        scripted_reply reply{message(tag_info, "")};
        reply.delay_ms = 1300; // just past the 1 s limit
        return reply;
    });
    char url[cmd_endpoint_size];
    ASSERT_TRUE(format_cmd_endpoint(url, "127.0.0.1", server->port()));
    // This test drives libcurl directly, so it builds by hand the same bytes that
    // request_is_prefix_and_one_framed_element expects from an exchange.
    const std::string body = "vorn_cmd" + le32(tag_root) + le32(8) + le32(tag_info) + le32(0);
    for (int timeout : {0, -3}) {
        SCOPED_TRACE("timeout " + std::to_string(timeout));
        curl_easy_ptr handle(curl_easy_init());
        ASSERT_TRUE(handle);
        CURL* h = handle.get();
        reply_buffer received;
        // The callback adds the options of this one request, and a failure among them is carried
        // in first along with the shared ones. The closing 1L is the limit in seconds that
        // replaces a timeout of 0 or less.
        ASSERT_EQ(set_exchange_options(
                      h, url, timeout, received,
                      [&](CURLcode& first) {
                          // The size has to be given because the body contains zero bytes; without
                          // it libcurl would measure the body with strlen.
                          set_option(h, CURLOPT_POSTFIELDSIZE, long(body.size()), first);
                          // libcurl keeps this pointer and does not copy the data, so body has to
                          // live until the transfer is over.
                          set_option(h, CURLOPT_POSTFIELDS, body.data(), first);
                      },
                      1L),
                  CURLE_OK);
        EXPECT_EQ(status_of(curl_easy_perform(h)), st_timeout);
    }
}

TEST_F(exchange, no_request_element) {
    auto out = run_exchange("127.0.0.1", server->port(), nullptr, 3);
    EXPECT_EQ(out.status, st_no_request);
    // The missing element is noticed before the timeout line is logged, so nothing about a
    // transfer appears.
    EXPECT_EQ(count_of(out.log, "Timeout"), 0u);
}

TEST_F(exchange, body_size_limit) {
    // The 16 bytes are the root tag, the root length, the element's tag and the element's length,
    // four bytes each. A payload of n bytes therefore makes the whole body exactly reply_limit
    // long.
    const uint32_t n = reply_limit - 16;
    // The root length is n + 8 because it also counts the element's own tag and length.
    const std::string header = "NROV" + le32(n + 8) + le32(tag_data) + le32(n);
    struct row {
        const char* name;
        uint64_t size;
        int expected;
        const char* log;
    };
    // Both rows send the same header, so the second body has one byte more than it declares. It
    // still ends as st_fail and not st_long_body: the write function refuses the byte, libcurl
    // stops with its write error 23, and the body checks are never reached.
    const row rows[] = {
        {"at_the_limit_decodes", reply_limit, st_ok, nullptr},
        {"one_byte_over_is_abandoned", uint64_t(reply_limit) + 1, st_fail, "curl error 23\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        server->script([&](const std::string&) {
            scripted_reply reply{header};
            // The size is that of the whole body, header included.
            reply.generated_size = r.size;
            return reply;
        });
        tlv_ptr request = empty_request(tag_info);
        auto out = run_exchange("127.0.0.1", server->port(), request.get(), 30);
        EXPECT_EQ(out.status, r.expected);
        if (r.expected == st_ok) {
            // Stops the test before the length is read through a null reply.
            ASSERT_NE(out.reply, nullptr);
            EXPECT_EQ(out.reply->length, n);
        }
        if (r.log) {
            EXPECT_EQ(count_of(out.log, r.log), 1u) << out.log;
        }
    }
}

} // namespace
} // namespace swl::test
