// The threads of one service and how they stop: each blocks in poll on its
// own descriptor and the read end of a wake pipe, and stop() raises the
// shared signal, writes to the pipe and joins them.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "server_context.h"

namespace devsim {

// The byte written is never read, so once woken every later wait returns at
// once too: a thread that was not yet in poll cannot miss the stop.
class wake_pipe {
  public:
    wake_pipe() = default;
    wake_pipe(const wake_pipe&) = delete;
    wake_pipe& operator=(const wake_pipe&) = delete;
    ~wake_pipe() { close(); }

    bool open(std::string* error);
    void wake();
    void close();
    // Waits up to timeout_ms (-1: without limit) for an event on fd; false
    // when woken, timed out or interrupted.
    bool wait_readable(int fd, int timeout_ms) const;

  private:
    int fds_[2] = {-1, -1};
};

class stoppable_threads {
  public:
    explicit stoppable_threads(stop_signal& stop) : stop_(stop) {}
    stoppable_threads(const stoppable_threads&) = delete;
    stoppable_threads& operator=(const stoppable_threads&) = delete;
    ~stoppable_threads() { stop(); }

    bool open(std::string* error) { return wake_.open(error); }
    void start(std::function<void()> body) { threads_.emplace_back(std::move(body)); }
    // Raises the signal, wakes every poll, runs `interrupt` (for waits that
    // a pipe cannot reach), joins every thread and closes the pipe. Safe to
    // call again.
    void stop(const std::function<void()>& interrupt = {});
    bool wait_readable(int fd, int timeout_ms) const { return wake_.wait_readable(fd, timeout_ms); }

  private:
    stop_signal& stop_;
    wake_pipe wake_;
    std::vector<std::thread> threads_;
};

} // namespace devsim
