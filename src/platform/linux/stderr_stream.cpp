#include "platform/stderr_stream.h"

#include <unistd.h>

#include <cerrno>

namespace swl {

namespace {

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

FILE* open_gathered_stderr(size_t buffer_size) {
    cookie_io_functions_t io{};
    io.write = &write_to_stderr;
    FILE* stream = fopencookie(nullptr, "w", io);
    // A failed setvbuf leaves the stream's own buffer, still far better
    // than none.
    if (stream != nullptr)
        std::setvbuf(stream, nullptr, _IOFBF, buffer_size);
    return stream;
}

} // namespace swl
