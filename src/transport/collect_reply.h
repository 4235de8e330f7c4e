// libcurl's write function for every exchange with a device.
#pragma once

#include <cstddef>

namespace swl {

// Appends the chunk to the reply_buffer given as CURLOPT_WRITEDATA and feeds
// the whole body so far to progress_sink when one is set, with the buffer's
// upload host. Returns the bytes
// taken, or the largest size_t to make libcurl abandon the transfer (memory
// ran out, or the body would pass reply_limit).
size_t collect_reply(char* chunk, size_t item_size, size_t item_count, void* reply);

} // namespace swl
