#include "platform/sockets_layer.h"

#include <atomic>
#include <cerrno>

#include "platform/last_error.h"

namespace swl {

namespace {
std::atomic<int> start_count{0};
std::atomic<bool> refuse_start{false};
} // namespace

int sockets_layer_start() {
    if (refuse_start.load()) {
        set_last_error(ENETDOWN);
        return -1;
    }
    start_count.fetch_add(1);
    return 0;
}

int sockets_layer_cleanup() {
    int count = start_count.load();
    do {
        if (count <= 0) {
            set_last_error(EINVAL);
            return -1;
        }
    } while (!start_count.compare_exchange_weak(count, count - 1));
    return 0;
}

int sockets_layer_start_count() {
    return start_count.load();
}

void sockets_layer_refuse_start_for_test(bool refuse) {
    refuse_start.store(refuse);
}

} // namespace swl
