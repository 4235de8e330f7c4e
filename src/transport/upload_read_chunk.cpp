#include "transport/upload_read_chunk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "transport/upload_source_registry.h"

namespace swl {

namespace {

// The next chunk of the registered file into the state, read under the lock
// so that a source removed meanwhile is never read. False when the record is
// gone: the body ends.
bool read_ahead(upload_state& s) {
    upload_source key;
    if (!upload_source_key(key, s.address))
        return false;
    std::lock_guard<std::mutex> hold(upload_source_lock);
    if (tree_find(upload_source_tree.load(), &key) != 0)
        return false;
    s.offset = 0;
    s.pending = 0;
    if (key.file != nullptr && s.remaining > 0) {
        const size_t want = size_t(std::min<uint64_t>(upload_chunk_size, s.remaining));
        s.pending = uint32_t(std::fread(s.chunk, 1, want, key.file));
    }
    return true;
}

} // namespace

size_t upload_read_chunk(char* dest, size_t item_size, size_t item_count, void* state) {
    auto& s = *static_cast<upload_state*>(state);
    size_t room = 0;
    if (__builtin_mul_overflow(item_size, item_count, &room))
        room = SIZE_MAX;

    size_t copied = 0;
    while (copied < room && s.pending > 0 && s.remaining > 0) {
        const size_t n = size_t(std::min<uint64_t>({s.pending, room - copied, s.remaining}));
        std::memcpy(dest + copied, s.chunk + s.offset, n);
        s.offset += uint32_t(n);
        s.pending -= uint32_t(n);
        s.remaining -= n;
        copied += n;
        if (s.pending > 0)
            break; // no room left for the rest of this chunk
        if (!read_ahead(s)) {
            copied -= n; // the chunk just copied does not count: the body ends here
            s.pending = 0;
            break;
        }
    }
    if (s.remaining == 0)
        s.pending = 0; // a file grown since it was measured is not sent past its size
    return copied;
}

} // namespace swl
