/*
 * Returns 0 for an address not in the ping tree, else calls retry_task after releasing the lock it
 * retakes.
 */
#include "discovery/ping_engine.h"

namespace swl {

int task_timed_out(ping_engine& engine, uint32_t address) {
    ping_task stored{address, 0, 0, 0};
    {
        std::lock_guard tree_guard(engine.ping_tree_lock);
        if (tree_find(engine.ping_tree.get(), &stored) != 0)
            return 0;
    }
    return retry_task(engine, stored);
}

} // namespace swl
