// libcurl's read function for a streamed upload: the prefix, then the file
// in chunks of 1480 bytes, read under the upload-source lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace swl {

constexpr uint32_t upload_chunk_size = 1480;

// One upload's reading position, owned by stream_upload for the transfer.
struct upload_state {
    const char* address = nullptr; // the key of the upload_source record
    uint8_t chunk[upload_chunk_size];
    uint32_t offset = 0;    // first byte of the chunk not yet handed over
    uint32_t pending = 0;   // bytes of the chunk not yet handed over
    uint64_t remaining = 0; // bytes of the announced body not yet handed over
    bool ended = false;     // the source is gone or its file ran out: no more reads
};

// Fills the room libcurl offers, never more than the announced size: first
// what is left of the current chunk (the prefix at the start), then, after
// one lookup of the source under the lock, as many whole chunks as fit,
// read from the file straight into the room, and the part of one more chunk
// that fits (its rest stays pending). Once the record is gone, the chunk
// whose rest was just handed over does not count and the body ends: no
// chunk is read after the source was removed. 0 ends the body.
size_t upload_read_chunk(char* dest, size_t item_size, size_t item_count, void* state);

} // namespace swl
