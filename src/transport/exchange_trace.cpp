#include "transport/exchange_trace.h"

#include <unistd.h>

#include <cerrno>

namespace swl {

namespace {

constexpr size_t trace_buffer_size = 16384; // one exchange's trace is some 2 KiB

// Hands the gathered text to whatever standard error is at that moment.
ssize_t write_to_stderr(void*, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fileno(stderr), data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return done > 0 ? ssize_t(done) : -1;
        done += size_t(n);
    }
    return ssize_t(done);
}

} // namespace

exchange_trace::exchange_trace() {
    cookie_io_functions_t io{};
    io.write = &write_to_stderr;
    stream_ = fopencookie(nullptr, "w", io);
    // A failed setvbuf leaves the stream's own buffer, still far better
    // than none.
    if (stream_ != nullptr)
        std::setvbuf(stream_, nullptr, _IOFBF, trace_buffer_size);
}

exchange_trace::~exchange_trace() {
    if (stream_ != nullptr)
        std::fclose(stream_); // NOLINT(cert-err33-c): a lost trace has no one to tell
}

} // namespace swl
