#include "platform/stderr_stream.h"

namespace swl {

// msvcrt has no stream over callbacks (no fopencookie or funopen); the
// caller then leaves standard error as it is, written line by line.
FILE* open_gathered_stderr(size_t) {
    return nullptr;
}

} // namespace swl
