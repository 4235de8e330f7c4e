#include "platform/user_settings_folder.h"

#include <cstdlib>

namespace swl {

bool environment_text(const char* name, std::string& value) {
    const char* text = std::getenv(name);
    if (text == nullptr || text[0] == '\0') {
        value.clear();
        return false;
    }
    value = text;
    return true;
}

std::string user_settings_path(const char* name) {
    std::string folder;
    if (environment_text("XDG_CONFIG_HOME", folder) && folder[0] == '/')
        return folder + "/swlink64/" + name;
    if (environment_text("HOME", folder) && folder[0] == '/')
        return folder + "/.config/swlink64/" + name;
    return {};
}

} // namespace swl
