// Process-wide slots that workers read without seeing any JNI type.
#pragma once

#include <atomic>
#include <cstddef>

namespace swl {

// The scheme of every device URL; "https" once start-up has run, empty before.
extern std::atomic<const char*> url_scheme;

// Receives upload progress lines and every collected response body. Empty
// when the library loads; the streamed upload installs the firmware reporter.
// `upload` is the host text of the streamed upload the text arrived on, or
// null for any other exchange, so a sink can tell whose line it is.
using progress_sink_fn = void (*)(const char* text, size_t length, const char* upload);
extern std::atomic<progress_sink_fn> progress_sink;

} // namespace swl
