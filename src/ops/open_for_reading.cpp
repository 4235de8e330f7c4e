/*
 * Turns away a null or empty path before the platform open, and such a path never counts as
 * not_regular.
 */
#include "ops/open_for_reading.h"

#include "platform/host_files.h"

namespace swl {

read_file_ptr open_for_reading(const char* path, bool* not_regular) {
    file_error why = file_error::missing;
    read_file_ptr file(path && *path ? open_regular_for_reading(path, why) : nullptr);
    if (not_regular)
        *not_regular = !file && why == file_error::not_regular;
    return file;
}

} // namespace swl
