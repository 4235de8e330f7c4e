// Where this user's settings for the library live, and the environment
// texts that name the user's files, both as UTF-8 whatever the system's
// own form of them.
#pragma once

#include <string>

namespace swl {

// The path of the settings file `name` in the user's settings folder, or
// empty when the system names no such folder for this user. Linux:
// $XDG_CONFIG_HOME/swlink64/<name>, else $HOME/.config/swlink64/<name>,
// each taken only when absolute. Windows: %APPDATA%\swlink64\<name>, the
// roaming application-data folder, taken only when it names a drive or a
// share; XDG_CONFIG_HOME and HOME play no part there.
std::string user_settings_path(const char* name);

// The value of the environment variable `name` as UTF-8 text: read as
// UTF-16 on Windows, so a path outside the ANSI code page survives. false
// when it is unset, empty or does not convert.
bool environment_text(const char* name, std::string& value);

} // namespace swl
