/*
 * Reads a small settings file whole, or says why not, and takes a snapshot of a path's metadata by
 * which a change can be noticed. The checks run on the opened descriptor, so the file that was
 * checked is the file that is read, even if the path is replaced meanwhile.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_files.h"

namespace swl {

namespace {

struct fd_closer {
    int fd;
    ~fd_closer() {
        if (fd >= 0)
            ::close(fd);
    }
};

settings_read refuse(std::string& reason, std::string text) {
    reason = std::move(text);
    return settings_read::refused;
}

std::string unreadable(int error) {
    return std::string("cannot be read (") + std::strerror(error) + ")";
}

int64_t nanoseconds(const timespec& t) {
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

settings_read read_settings_file(const char* path, uint64_t limit, std::string& text,
                                 std::string& reason) {
    text.clear();
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; the regular-file test
    // then refuses it.
    fd_closer file{::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        reason = unreadable(errno);
        return errno == ENOENT ? settings_read::missing : settings_read::refused;
    }
    struct stat st;
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(reason, "cannot be read (not a regular file)");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return refuse(reason, "writable by others than its owner");
    if (uint64_t(st.st_size) > limit)
        return refuse(reason, "cannot be read (larger than 4 MiB)");
    // Bounds the read to the size just checked, so bytes appended later are not taken.
    text.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Kept at once, before another call can change errno.
            const int error = errno;
            text.clear();
            return refuse(reason, unreadable(error));
        }
        if (n == 0)
            break; // shrank while read: what is there is the file
        got += size_t(n);
    }
    text.resize(got);
    return settings_read::read;
}

// Device and inode reveal a file replaced by rename; the change time reveals an edit whose
// modification time was set back. On failure only error is filled in here.
file_version version_of(const char* path) {
    file_version v;
    struct stat st;
    if (::stat(path, &st) != 0) {
        v.error = errno;
        return v;
    }
    v.error = 0;
    v.device = uint64_t(st.st_dev);
    v.identity = uint64_t(st.st_ino);
    v.size = uint64_t(st.st_size);
    v.modified_ns = nanoseconds(st.st_mtim);
    v.changed_ns = nanoseconds(st.st_ctim);
    return v;
}

} // namespace swl
