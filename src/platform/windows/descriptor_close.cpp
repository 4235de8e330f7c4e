#include <io.h>

#include "platform/common/system_calls.h"

namespace swl {

// The descriptor is the C runtime's, over the handle the open made; closing
// it closes the handle too.
int close_descriptor(int fd) {
    return ::_close(fd);
}

} // namespace swl
