#include "platform/sockets_layer.h"

#include <atomic>

#include "platform/common/system_calls.h"
#include "platform/last_error.h"

namespace swl {

namespace {
std::atomic<int> start_count{0};
std::atomic<bool> refuse_start{false};
} // namespace

// The system may count its own starts too; the count kept here answers
// sockets_layer_start_count() and refuses a clean-up without a start before
// the system sees it.
int sockets_layer_start() {
    if (refuse_start.load()) {
        set_last_error(sockets_down_error());
        return -1;
    }
    if (system_sockets_start() != 0)
        return -1;
    start_count.fetch_add(1);
    return 0;
}

int sockets_layer_cleanup() {
    int count = start_count.load();
    do {
        if (count <= 0) {
            set_last_error(sockets_not_started_error());
            return -1;
        }
    } while (!start_count.compare_exchange_weak(count, count - 1));
    return system_sockets_cleanup();
}

int sockets_layer_start_count() {
    return start_count.load();
}

void sockets_layer_refuse_start_for_test(bool refuse) {
    refuse_start.store(refuse);
}

} // namespace swl
