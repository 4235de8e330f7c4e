#include "ops/write_received_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "status.h"

namespace swl {

namespace {

class fd_guard {
  public:
    explicit fd_guard(int fd) : fd_(fd) {}
    ~fd_guard() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    fd_guard(const fd_guard&) = delete;
    fd_guard& operator=(const fd_guard&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool write_all(int fd, const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

int write_in_place(const char* path, const uint8_t* bytes, size_t size) {
    fd_guard fd(::open(path, O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.get() < 0 || !write_all(fd.get(), bytes, size) || !fd.close())
        return st_no_request;
    return st_ok;
}

// The folder part of path, with its slash ("" for the current folder).
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A new file beside the target, created exclusively with the mode a plain
// create would give (the umask applies). Bounded tries against name clashes.
int create_temporary(const std::string& folder, std::string& name) {
    std::random_device seed;
    std::mt19937_64 pick(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        // NOLINTNEXTLINE(cert-err33-c): a 64-bit value in hex always fits the buffer
        std::snprintf(suffix, sizeof suffix, ".swl-recv-%016llx",
                      static_cast<unsigned long long>(pick()));
        name = folder + suffix;
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

int write_received_file(const char* path, const uint8_t* bytes, size_t size) {
    if (path == nullptr || *path == '\0')
        return st_no_request;

    // Through a symbolic link the file it names is replaced, not the link.
    std::string target = path;
    struct stat st;
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char* resolved = ::realpath(path, nullptr);
        if (resolved == nullptr)
            return st_no_request;
        target = resolved;
        std::free(resolved);
    }
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return write_in_place(target.c_str(), bytes, size);

    std::string temporary;
    fd_guard fd(create_temporary(folder_of(target), temporary));
    if (fd.get() < 0)
        return st_no_request;
    bool good = write_all(fd.get(), bytes, size);
    if (good && exists)
        good = ::fchmod(fd.get(), st.st_mode & 07777) == 0; // the replacement keeps the mode
    // On disk before the rename, so a crash never leaves the target renamed but empty.
    good = good && ::fdatasync(fd.get()) == 0;
    good = fd.close() && good;
    if (!good || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return st_no_request;
    }
    return st_ok;
}

} // namespace swl
