// The per-user files that may widen or narrow what a device certificate must
// show: read only when they pass the checks ssh makes of key files, so a file
// that others could have written never becomes a reason to trust more.
#pragma once

#include <string>

namespace swl {

// The settings file <name> in the user's settings folder
// (platform/user_settings_folder.h): "$XDG_CONFIG_HOME/swlink64/<name>", or
// "$HOME/.config/swlink64/<name>" when XDG_CONFIG_HOME is unset, empty or
// relative, on Linux; "%APPDATA%\swlink64\<name>" on Windows; empty when the
// system names no such folder.
std::string user_config_path(const char* name);

enum class user_file { absent, refused, read };

// Reads the whole regular file at path into text. A file that cannot be
// opened or read, is not a regular file, is larger than 4 MiB, or is
// writable by its group or by others is refused with one line
// "<what> <path> ignored: <reason>\n". A missing file is absent, without a
// line, unless named is set (the user named it, so its absence is news).
user_file read_user_file(const std::string& path, const char* what, bool named, std::string& text);

} // namespace swl
