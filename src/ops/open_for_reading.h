// The files that operations send: opened for binary reading, closed on every path.
#pragma once

#include <cstdio>
#include <memory>

namespace swl {

struct read_file_closer {
    // NOLINTNEXTLINE(cert-err33-c): read-only stream, nothing unwritten to lose
    void operator()(FILE* f) const { std::fclose(f); }
};
using read_file_ptr = std::unique_ptr<FILE, read_file_closer>;

// A regular file, opened at once. An empty path (one that did not convert)
// opens nothing. Nor does a path naming anything else (a FIFO, a device
// node, a folder), which is never waited on; *not_regular then tells it
// apart from a file that is missing or may not be read.
read_file_ptr open_for_reading(const char* path, bool* not_regular = nullptr);

} // namespace swl
