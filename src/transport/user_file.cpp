#include "transport/user_file.h"

#include "host/log.h"
#include "platform/host_files.h"
#include "platform/user_settings_folder.h"

namespace swl {

namespace {

constexpr uint64_t user_file_limit = uint64_t(4) << 20;

} // namespace

std::string user_config_path(const char* name) {
    return user_settings_path(name);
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
