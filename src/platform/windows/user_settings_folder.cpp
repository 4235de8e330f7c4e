#include "platform/user_settings_folder.h"

#include <windows.h>

#include <cstdint>

#include "platform/text_convert.h"

namespace swl {

namespace {

// A drive's root ("C:\", "C:/") or a share ("\\server\..."): a folder that
// does not move with the current drive or folder.
bool absolute_windows_path(const std::string& path) {
    const bool drive = path.size() >= 3 &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    const bool share = path.size() >= 3 && (path[0] == '\\' || path[0] == '/') &&
                       (path[1] == '\\' || path[1] == '/');
    return drive || share;
}

} // namespace

bool environment_text(const char* name, std::string& value) {
    value.clear();
    std::wstring wide_name;
    for (const char* c = name; *c != '\0'; ++c)
        wide_name.push_back(wchar_t(static_cast<unsigned char>(*c))); // the names are ASCII
    // The process's own block, which SetEnvironmentVariableW and the C
    // runtime's _putenv both change.
    std::wstring wide(64, L'\0');
    for (int tries = 0; tries < 4; ++tries) {
        const DWORD got =
            GetEnvironmentVariableW(wide_name.c_str(), wide.data(), DWORD(wide.size()));
        if (got == 0)
            return false; // unset or empty
        if (got < wide.size()) {
            wide.resize(got);
            return utf16_to_utf8(reinterpret_cast<const uint16_t*>(wide.data()), wide.size(),
                                 value);
        }
        wide.assign(got, L'\0'); // too small: got is the size needed, the terminator included
    }
    return false;
}

std::string user_settings_path(const char* name) {
    std::string folder;
    if (!environment_text("APPDATA", folder) || !absolute_windows_path(folder))
        return {};
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder + "swlink64\\" + name;
}

} // namespace swl
