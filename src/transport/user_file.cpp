#include "transport/user_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/log.h"

namespace swl {

namespace {

constexpr off_t user_file_limit = off_t(4) << 20;

struct fd_closer {
    int fd;
    ~fd_closer() {
        if (fd >= 0)
            ::close(fd);
    }
};

user_file refuse(const std::string& path, const char* what, const char* reason) {
    host_log("%s %s ignored: %s\n", what, path.c_str(), reason);
    return user_file::refused;
}

std::string unreadable(int error) {
    return std::string("cannot be read (") + std::strerror(error) + ")";
}

} // namespace

std::string user_config_path(const char* name) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/swlink64/" + name;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config/swlink64/" + name;
    return {};
}

user_file read_user_file(const std::string& path, const char* what, bool named, std::string& text,
                         struct stat& st) {
    text.clear();
    fd_closer file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) {
        if (errno == ENOENT && !named)
            return user_file::absent;
        return refuse(path, what, unreadable(errno).c_str());
    }
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(path, what, "cannot be read (not a regular file)");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return refuse(path, what, "writable by others than its owner");
    if (st.st_size > user_file_limit)
        return refuse(path, what, "cannot be read (larger than 4 MiB)");
    text.resize(size_t(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(file.fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            text.clear();
            return refuse(path, what, unreadable(error).c_str());
        }
        if (n == 0)
            break; // shrank while read: what is there is the file
        got += size_t(n);
    }
    text.resize(got);
    return user_file::read;
}

} // namespace swl
