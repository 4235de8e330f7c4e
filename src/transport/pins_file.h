// Per-device key pins: the per-user file "pins" (user_file.h), one line
// "ADDRESS sha256//BASE64" per key, read again whenever the file changes so
// that a pin written while the process runs holds from the next exchange.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace swl {

// Address text -> its keys as CURLOPT_PINNEDPUBLICKEY takes them
// ("sha256//A" or, for several lines of one address, "sha256//A;sha256//B").
using pin_table = std::map<std::string, std::string, std::less<>>;

// Blank lines and lines starting with '#' say nothing. Any other line that
// is not an address and one SHA-256 hash in base64 after "sha256//" is left
// out with "pins file <path> line <n> ignored: not ADDRESS sha256//BASE64\n".
pin_table parse_pins(std::string_view text, const char* path);

// host's keys from the pins file as it is now; empty when host has no pin,
// or the file is missing or refused by the checks of read_user_file.
std::string pinned_keys(const char* host);

} // namespace swl
