// Writing a file received from a device so that the target is either the
// whole new content or left exactly as it was, and keeps what its owner set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace swl {

// A target that the caller may not open for writing (its mode, its owner,
// a read-only file system, a FIFO that nobody reads, a folder) gives -40 at
// once and is left alone. Otherwise the bytes go to a private temporary
// file beside the target, which takes the target's owner (as far as the
// caller may give it) and mode, or for a new target 0666 less the umask,
// and is renamed over it once every byte is written and on disk.
// Three targets are written in place instead, with every write and the
// close checked, and so may be left half-written by a failure: one that is
// not a regular file (a device, a FIFO with a reader), one with more than
// one hard link (the names keep sharing it), and one whose folder lets no
// file be made or renamed beside it. 0, or -40 with no temporary file left.
int write_received_file(const char* path, const uint8_t* bytes, size_t size);

} // namespace swl
