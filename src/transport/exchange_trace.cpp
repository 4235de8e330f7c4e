#include "transport/exchange_trace.h"

#include "platform/stderr_stream.h"

namespace swl {

namespace {

constexpr size_t trace_buffer_size = 16384; // one exchange's trace is some 2 KiB

} // namespace

exchange_trace::exchange_trace() : stream_(open_gathered_stderr(trace_buffer_size)) {}

exchange_trace::~exchange_trace() {
    if (stream_ != nullptr)
        std::fclose(stream_); // NOLINT(cert-err33-c): a lost trace has no one to tell
}

} // namespace swl
