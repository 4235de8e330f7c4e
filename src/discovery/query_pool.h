// A few threads that run the work of each live address of a sweep (its
// information query), so a slow device never holds up the reading of other
// replies. Bounded: at most query_pool_threads run at once, the rest queue.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace swl {

// Each query is a fresh HTTPS connection, three round trips (TCP, TLS, the
// request), and live addresses arrive as fast as the sender paces (one per
// 16 ms): at a 200 ms round trip some 40 queries are open at once. 64, one
// per request the sweep keeps in flight, lets queries keep pace up to about
// one second each. Each thread holds one connection at a time (its socket
// and libcurl's own descriptors, about four), so the pool holds at most 64
// threads and some 256 descriptors.
constexpr size_t query_pool_threads = 64;

struct live_address {
    uint32_t address;      // network byte order
    uint32_t host_address; // the host's own address that the reply came to
};

class query_pool {
  public:
    using job_fn = void (*)(void* context, live_address live);

    query_pool(job_fn job, void* context) : job_(job), context_(context) {}
    ~query_pool() { finish(); }
    query_pool(const query_pool&) = delete;
    query_pool& operator=(const query_pool&) = delete;

    // Queues the job, starting a thread for it while fewer than the bound
    // run. Runs it on the calling thread when no thread can be had.
    void submit(live_address live);
    // Returns once every job submitted so far has ended, queued ones
    // included, and the threads are joined.
    void finish();

  private:
    void work();

    const job_fn job_;
    void* const context_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<live_address> queue_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool closing_ = false;
};

} // namespace swl
