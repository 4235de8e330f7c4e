// What the transport layers share: the device's state and its guard, the
// installed faults, the record and the stop signal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "device_state.h"
#include "faults.h"
#include "recorder.h"

namespace devsim {

class stop_signal {
  public:
    void raise() {
        {
            std::lock_guard lock(mutex_);
            raised_ = true;
        }
        cv_.notify_all();
    }
    bool raised() const { return raised_.load(); }
    // Sleeps for ms unless the signal comes first; false when it came.
    bool sleep_for(unsigned ms) {
        std::unique_lock lock(mutex_);
        return !cv_.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return raised_.load(); });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<bool> raised_{false};
};

struct server_context {
    device_state& state;
    std::mutex& state_mutex;
    fault_table& faults;
    recorder& records;
    stop_signal& stop;
};

} // namespace devsim
