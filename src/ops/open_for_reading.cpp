#include "ops/open_for_reading.h"

namespace swl {

read_file_ptr open_for_reading(const char* path) {
    return read_file_ptr(path && *path ? std::fopen(path, "rb") : nullptr);
}

} // namespace swl
