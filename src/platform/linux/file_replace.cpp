/*
 * Renames one file over another, unlinks a file, and finds where a symlink leads, since rename()
 * onto a symlink replaces the link and not its target.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/host_files.h"

namespace swl {

file_error replace_file(const char* from, const char* to) {
    if (std::rename(from, to) == 0)
        return file_error::none;
    return errno == EPERM || errno == EACCES ? file_error::denied : file_error::other;
}

void remove_file(const char* path) {
    (void)::unlink(path);
}

std::string final_path(const char* path) {
    struct stat st;
    if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* resolved = ::realpath(path, nullptr);
    // A dangling or looping link gives an empty string, while a path that lstat() fails on comes
    // back unchanged.
    if (resolved == nullptr)
        return {};
    std::string target = resolved;
    std::free(resolved);
    return target;
}

} // namespace swl
