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

// An empty path (one that did not convert) opens nothing.
read_file_ptr open_for_reading(const char* path);

} // namespace swl
