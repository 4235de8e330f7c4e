// Process-wide slots that workers read without seeing any JNI type.
#pragma once

#include <atomic>
#include <cstddef>

namespace swl {

// The scheme of every device URL; "https" once start-up has run, empty before.
extern std::atomic<const char*> url_scheme;

// Receives upload progress lines and every collected response body. Empty
// when the library loads; the streamed upload installs the firmware reporter.
using progress_sink_fn = void (*)(const char* text, size_t length);
extern std::atomic<progress_sink_fn> progress_sink;

} // namespace swl
