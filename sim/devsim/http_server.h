// The HTTPS command endpoint: TLS over TCP, one HTTP/1.1 request per
// connection, served by a small fixed set of worker threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "server_context.h"
#include "stoppable_threads.h"
#include "tls_context.h"

namespace devsim {

constexpr size_t http_header_max = 16384;
constexpr uint64_t buffered_body_max = 16u << 20; // commands other than firmware
constexpr int head_timeout_seconds = 10;
constexpr int io_timeout_seconds = 30;

class http_server {
  public:
    http_server(server_context ctx, const tls_context& tls, unsigned workers)
        : ctx_(ctx), tls_(tls), worker_count_(workers) {}
    ~http_server();

    bool bind(const std::string& ip, uint16_t port, std::string* error);
    void start();
    void stop(); // joins every thread; open connections are cut

  private:
    void accept_loop();
    void worker_loop();
    void serve(int fd, const std::string& peer);

    server_context ctx_;
    const tls_context& tls_;
    unsigned worker_count_;
    int listen_fd_ = -1;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::pair<int, std::string>> pending_;
    std::set<int> active_;
    stoppable_threads threads_{ctx_.stop}; // last: its threads use the members above
};

} // namespace devsim
