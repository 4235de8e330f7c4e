#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_files.h"

namespace swl {

namespace {

file_error error_of(int code) {
    switch (code) {
    case ENOENT:
    case ENOTDIR:
        return file_error::missing;
    case EACCES:
    case EPERM:
    case EROFS:
        return file_error::denied;
    case EEXIST:
        return file_error::exists;
    case EISDIR:
        return file_error::not_regular;
    default:
        return file_error::other;
    }
}

// Opened without waiting, then back to ordinary blocking I/O: the flag only
// has to keep open() itself from waiting for a FIFO's other end.
int open_at_once(const char* path, int flags, file_error& why) {
    const int fd = ::open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = error_of(errno);
        return -1;
    }
    const int now = ::fcntl(fd, F_GETFL);
    if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
        why = file_error::other;
        ::close(fd);
        return -1;
    }
    why = file_error::none;
    return fd;
}

} // namespace

FILE* open_regular_for_reading(const char* path, file_error& why) {
    struct stat st;
    // Looked at before the open, since opening a device node may do something.
    if (path == nullptr || *path == '\0' || ::stat(path, &st) != 0) {
        why = path && *path ? error_of(errno) : file_error::missing;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        why = file_error::not_regular;
        return nullptr;
    }
    host_file file(open_at_once(path, O_RDONLY, why));
    if (!file.valid())
        return nullptr;
    // The name may have been given to something else since the look.
    if (::fstat(file.descriptor(), &st) != 0 || !S_ISREG(st.st_mode)) {
        why = file_error::not_regular;
        return nullptr;
    }
    FILE* stream = ::fdopen(file.descriptor(), "rb");
    if (stream == nullptr) {
        why = file_error::other;
        return nullptr;
    }
    (void)file.release();
    return stream;
}

host_file open_existing_for_writing(const char* path, file_error& why) {
    return host_file(open_at_once(path, O_WRONLY, why));
}

host_file create_private_file(const char* path, file_error& why) {
    return host_file(open_at_once(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, why));
}

} // namespace swl
