// The information query's own line: every failed query names its address,
// its status and libcurl's result, so that a caller running many queries at
// once can tell whose failure each one is; a query that works writes none.
#include <string>

#include "discovery/get_info.h"
#include "https_fixture.h"
#include "status.h"
#include "wire.h"

namespace swl::test {
namespace {

using info_query = https_suite;

TEST_F(info_query, a_failed_query_names_its_address_and_cause) {
    loopback_server foreign("other");
    ASSERT_TRUE(foreign.valid());
    foreign.script([](const std::string&) { return scripted_reply{message(tag_info, "")}; });
    struct row {
        const char* name;
        const char* host;
        int port;
        std::string reply_tag_text; // empty: an information reply
        int expected;
        const char* line;           // nullptr: no line of the query's own
    };
    const row rows[] = {
        {"answered", "127.0.0.1", server->port(), "", 4, nullptr},
        {"certificate_of_another_ca", "127.0.0.1", foreign.port(), "", st_fail,
         "Information query of 127.0.0.1 failed: status -1, curl result 60\n"},
        {"refused_connection", "127.0.0.1", closed_port(), "", st_no_connection,
         "Information query of 127.0.0.1 failed: status -51, curl result 7\n"},
        {"reply_of_another_kind", "127.0.0.1", server->port(), "handshake", st_wrong_reply,
         "Information query of 127.0.0.1 failed: status -30, curl result 0\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        server->script([&r](const std::string&) {
            if (!r.reply_tag_text.empty())
                return scripted_reply{message(tag_handshake, "")};
            return scripted_reply{message(tag_info, child(tag_info_text, "text"))};
        });
        uint8_t buffer[64] = {};
        ::testing::internal::CaptureStdout();
        const int rc = get_info(buffer, sizeof buffer, r.host, r.port, 3);
        host_log_flush();
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, r.expected);
        EXPECT_EQ(count_of(log, "Information query of "), r.line ? 1u : 0u) << log;
        if (r.line) {
            EXPECT_EQ(count_of(log, r.line), 1u) << log;
        }
    }
}

} // namespace
} // namespace swl::test
