// libcurl's read function for a streamed upload: the prefix, then the file
// chunk by chunk, each chunk read ahead under the upload-source lock.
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
};

// Fills the room libcurl offers with as many chunks as fit (a chunk that
// does not fit whole is handed over in part and the rest kept pending),
// never more than the announced size. After each whole chunk the source is
// looked up again: once its record is gone, that chunk is not counted and
// the body ends. 0 ends the body.
size_t upload_read_chunk(char* dest, size_t item_size, size_t item_count, void* state);

} // namespace swl
