/*
 * Creates the shared tree under its lock and builds the zero-padded keys that lookups in it
 * compare.
 */
#include "transport/upload_source_registry.h"

#include <cstring>

namespace swl {

std::atomic<record_tree*> upload_source_tree{nullptr};
std::mutex upload_source_lock;

bool upload_source_registry_create() {
    std::lock_guard<std::mutex> hold(upload_source_lock);
    // Testing under the lock keeps two callers from each making a tree; after a failure the
    // pointer stays null, so a later call tries again.
    if (upload_source_tree.load() == nullptr)
        upload_source_tree.store(tree_create(sizeof(upload_source), compare_text_key));
    return upload_source_tree.load() != nullptr;
}

bool upload_source_key(upload_source& key, const char* host) {
    key = upload_source{};
    // 15 characters fit with their terminator; 16 are refused.
    if (host == nullptr || std::strlen(host) >= sizeof key.address)
        return false;
    // NOLINTNEXTLINE(clang-analyzer-security.insecureAPI.strcpy): its length was checked above
    std::strcpy(key.address, host);
    return true;
}

} // namespace swl
