#include "transport/upload_read_chunk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "transport/upload_source_registry.h"

namespace swl {

namespace {

// Hands over what is pending of the current chunk; returns its count.
size_t hand_pending(upload_state& s, char* dest, size_t room) {
    const size_t n = size_t(std::min<uint64_t>({s.pending, room, s.remaining}));
    std::memcpy(dest, s.chunk + s.offset, n);
    s.offset += uint32_t(n);
    s.pending -= uint32_t(n);
    s.remaining -= n;
    return n;
}

// The file's next bytes into the room: whole chunks straight from the file,
// then one chunk into the state, of which what fits. Called with the lock
// held and the record found. Returns the count placed in dest.
size_t read_file(upload_state& s, FILE* file, char* dest, size_t room) {
    const uint64_t whole =
        std::min<uint64_t>(s.remaining, room / upload_chunk_size * upload_chunk_size);
    size_t copied = 0;
    if (whole > 0) {
        copied = std::fread(dest, 1, size_t(whole), file);
        s.remaining -= copied;
        if (copied < whole) {
            s.ended = true; // the file is shorter than announced: the transfer fails short
            return copied;
        }
    }
    if (copied < room && s.remaining > 0) {
        s.offset = 0;
        s.pending = uint32_t(std::fread(
            s.chunk, 1, size_t(std::min<uint64_t>(upload_chunk_size, s.remaining)), file));
        if (s.pending == 0)
            s.ended = true;
        copied += hand_pending(s, dest + copied, room - copied);
    }
    return copied;
}

} // namespace

size_t upload_read_chunk(char* dest, size_t item_size, size_t item_count, void* state) {
    auto& s = *static_cast<upload_state*>(state);
    size_t room = 0;
    if (__builtin_mul_overflow(item_size, item_count, &room))
        room = SIZE_MAX;
    if (room == 0)
        return 0;

    const size_t last = hand_pending(s, dest, room);
    if (s.pending > 0 || last == room || s.remaining == 0 || s.ended)
        return last;

    // One lookup for the whole call; the file is only read while the record
    // is there, so a source removed meanwhile is never read.
    upload_source key;
    if (!upload_source_key(key, s.address)) {
        s.ended = true;
        return 0;
    }
    std::lock_guard<std::mutex> hold(upload_source_lock);
    if (tree_find(upload_source_tree.load(), &key) != 0 || key.file == nullptr) {
        s.ended = true;
        return 0; // the chunk whose rest went just now does not count: the body ends here
    }
    return last + read_file(s, key.file, dest + last, room - last);
}

} // namespace swl
