#include "platform/host_files.h"

#include "platform/common/system_calls.h"

namespace swl {

// A write may take fewer bytes than it was given; the rest goes in the next.
bool write_all(host_file& file, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const long n = write_some(file.descriptor(), bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace swl
