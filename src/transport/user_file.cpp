/*
 * Builds a per-user path from the environment, and separately reads a file, reducing the reader's
 * outcome to absent, refused or read.
 */
#include "transport/user_file.h"

#include <cstdlib>

#include "host/log.h"
#include "platform/host_files.h"

namespace swl {

namespace {

constexpr uint64_t user_file_limit = uint64_t(4) << 20;

} // namespace

std::string user_config_path(const char* name) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value would tie the path to the working directory, so it is passed over for HOME.
    if (xdg != nullptr && xdg[0] == '/')
        return std::string(xdg) + "/swlink64/" + name;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config/swlink64/" + name;
    return {};
}

user_file read_user_file(const std::string& path, const char* what, bool named, std::string& text) {
    std::string reason;
    const settings_read got = read_settings_file(path.c_str(), user_file_limit, text, reason);
    if (got == settings_read::read)
        return user_file::read;
    // Only an unnamed missing file leaves silently here; a named one falls through, is logged and
    // counts as refused.
    if (got == settings_read::missing && !named)
        return user_file::absent;
    host_log("%s %s ignored: %s\n", what, path.c_str(), reason.c_str());
    return user_file::refused;
}

} // namespace swl
