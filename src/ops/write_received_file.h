// Writing a file received from a device so that the target is either the
// whole new content or left exactly as it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace swl {

// Writes `size` bytes to a temporary file in the target's folder and renames
// it over the target once every byte is written and the close succeeded; a
// target that exists and is not a regular file (a device, a pipe) is written
// in place with every write and the close checked. 0, or -40 with the
// temporary file removed and the target untouched.
int write_received_file(const char* path, const uint8_t* bytes, size_t size);

} // namespace swl
