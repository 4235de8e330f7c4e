// One loopback HTTPS server per suite, and a way to run one exchange while
// capturing the diagnostic lines it writes.
#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "codec/tags.h"
#include "codec/tlv.h"
#include "host/log.h"
#include "host/process_slots.h"
#include "loopback_server.h"
#include "transport/cmd_exchange.h"

namespace swl::test {

// Suites built on this fixture share one HTTPS server, created before their first test and
// destroyed after their last, and each test stops at once if it did not start. The free functions
// run one exchange with stdout captured, count a line in the captured text, find a port that
// refuses connections, and build or encode elements. A script installed by one test stays in the
// shared server until the next script call.
class https_suite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        url_scheme.store("https");
        server = std::make_unique<loopback_server>();
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override { ASSERT_TRUE(server && server->valid()) << "no loopback server"; }

    static inline std::unique_ptr<loopback_server> server;
};

struct exchange_outcome {
    int status = 0;
    tlv_ptr reply;
    std::string log;
};

inline exchange_outcome run_exchange(const char* host, int port, const tlv_elem* request,
                                     int timeout) {
    exchange_outcome out;
    tlv_elem* raw = nullptr;
    ::testing::internal::CaptureStdout();
    out.status = cmd_exchange(&raw, host, port, request, timeout);
    // Flushed while stdout is still captured, so that pending lines land in this outcome's log and
    // not in later output.
    host_log_flush();
    out.log = ::testing::internal::GetCapturedStdout();
    out.reply.reset(raw);
    return out;
}

inline size_t count_of(const std::string& text, const std::string& line) {
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++n;
    return n;
}

// A loopback port with nothing listening on it.
inline int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = -1;
    // Port 0 lets the kernel choose a free port, which getsockname reads back. The socket never
    // listens, and -1 is returned if either call fails.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

inline tlv_ptr empty_request(uint32_t tag) {
    tlv_ptr e(tlv_new());
    tlv_set(e.get(), tag, 0, nullptr);
    return e;
}

// Encodes an element the way the library does, to compare decoded trees.
inline std::string encoded(const tlv_elem* e) {
    std::string s(size_t(tlv_encoded_size(e)), '\0');
    tlv_encode(e, reinterpret_cast<uint8_t*>(s.data()), s.size());
    return s;
}

} // namespace swl::test
