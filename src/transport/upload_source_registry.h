// The upload-source registry: which open file feeds the upload to which device
// address. Made at start-up, kept until the process ends; every access holds
// upload_source_lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <mutex>

#include "containers/record_tree.h"

namespace swl {

// One record of upload_source_tree, keyed by the address text.
struct upload_source {
    char address[16]; // at most 15 characters, zero-filled after them
    FILE* file;       // the open file being uploaded
};
static_assert(sizeof(FILE*) == 8);
static_assert(offsetof(upload_source, file) == 16);
static_assert(sizeof(upload_source) == 24);

extern std::atomic<record_tree*> upload_source_tree;
extern std::mutex upload_source_lock;

// Start-up: makes the tree once; later calls keep it. True when it exists.
bool upload_source_registry_create();

// A zero-filled record keyed by the host text; false (and no key) for a text
// that does not fit, since a cut key could name another device's upload.
bool upload_source_key(upload_source& key, const char* host);

} // namespace swl
