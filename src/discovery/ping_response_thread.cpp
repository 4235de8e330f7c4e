/*
 * Drives the receiving side of a sweep: it runs wait cycles while any task is pending or in
 * flight, until the time limit passes or a cycle fails. It then sets sweep_done, which ends the
 * sender's loop.
 */
#include <ctime>

#include "discovery/ping_engine.h"
#include "host/log.h"

namespace swl {

namespace {

// Read under both locks, in their order, so a task moving from the queue to
// the tree is never missed.
bool sweep_has_work(ping_engine& engine) {
    std::lock_guard pending_guard(engine.pending_queue_lock);
    std::lock_guard tree_guard(engine.ping_tree_lock);
    return tree_has_records(engine.ping_tree.get()) ||
           queue_has_tasks(engine.pending_task_queue.get());
}

} // namespace

void ping_response_thread(ping_engine& engine) {
    engine.cycle_wait = engine.pacing.wait_ms / 1000.0;
    // The cast drops the fraction: a wait of 2500 ms is logged as 2.
    host_log("ping timeout = %d\n", static_cast<int>(engine.cycle_wait));
    const long start_time = static_cast<long>(std::time(nullptr));

    while (sweep_has_work(engine)) {
        const int result = wait_cycle(engine, engine.cycle_wait);
        // Checked only after a cycle, so the sweep can overrun its limit by one wait.
        if (engine.elapsed_ms() > engine.limit_ms) {
            host_log("Timeout! finish the thread!\n");
            break;
        }
        host_log("currentTime = %d, startTime = %d\n", static_cast<int>(std::time(nullptr)),
                 static_cast<int>(start_time));
        if (result != 0)
            break;
    }

    {
        // Setting the flag under done_lock keeps the sender from missing the notification between
        // its check and its sleep.
        std::lock_guard done_guard(engine.done_lock);
        engine.sweep_done.store(true);
    }
    engine.done_signal.notify_all();
    host_log("ping response thread is finished!\n");
    host_log_flush();
}

} // namespace swl
