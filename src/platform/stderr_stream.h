// A stream that gathers what is written to it and hands it to standard
// error (whatever that is at the moment) when it is flushed or closed.
#pragma once

#include <cstddef>
#include <cstdio>

namespace swl {

// Buffered by buffer_size bytes; nullptr when the system has no such
// stream (Windows: the C runtime makes no streams over callbacks) or it
// could not be made. Closed with fclose.
FILE* open_gathered_stderr(size_t buffer_size);

} // namespace swl
