/*
 * Passes jobs from submit through a queue to worker threads, with one mutex over all shared state.
 * Workers start on demand and stay until finish, which lets them drain the queue before it joins
 * them. Once closing_ is set, submit runs jobs on the caller's thread.
 */
#include "discovery/query_pool.h"

#include <new>
#include <system_error>

namespace swl {

void query_pool::submit(live_address live) {
    bool queued = false;
    {
        std::unique_lock guard(lock_);
        if (!closing_) {
            try {
                queue_.push_back(live);
                queued = true;
                // With 2 idle workers and 3 queued jobs a thread is added; with 3 idle none is.
                if (idle_ < queue_.size() && threads_.size() < query_pool_threads)
                    threads_.emplace_back(&query_pool::work, this);
            } catch (const std::bad_alloc&) {
            } catch (const std::system_error&) {
            }
            // Queued with no new thread: one that runs already takes it.
            if (queued && threads_.empty()) {
                queue_.pop_back();
                queued = false;
            }
        }
    }
    if (queued)
        ready_.notify_one();
    else
        job_(context_, live);
}

void query_pool::work() {
    std::unique_lock guard(lock_);
    for (;;) {
        ++idle_;
        ready_.wait(guard, [&] { return !queue_.empty() || closing_; });
        --idle_;
        if (queue_.empty())
            return; // closing, and nothing is left to run
        const live_address live = queue_.front();
        queue_.pop_front();
        guard.unlock();
        // Run unlocked, so other workers and submit can proceed meanwhile.
        job_(context_, live);
        guard.lock();
    }
}

void query_pool::finish() {
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(lock_);
        closing_ = true;
        threads.swap(threads_);
    }
    ready_.notify_all();
    for (auto& t : threads)
        t.join();
}

} // namespace swl
