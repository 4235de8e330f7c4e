/*
 * Holds the one shared tree and its lock; creation tests under the lock, so concurrent first calls
 * make one tree.
 */
#include "ops/fw_device_registry.h"

namespace swl {

std::atomic<record_tree*> fw_device_tree{nullptr};
std::mutex fw_device_lock;

bool fw_device_registry_create() {
    std::lock_guard<std::mutex> hold(fw_device_lock);
    if (fw_device_tree.load() == nullptr)
        fw_device_tree.store(tree_create(sizeof(fw_device), compare_text_key));
    return fw_device_tree.load() != nullptr;
}

} // namespace swl
