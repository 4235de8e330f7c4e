// Per-device key pins: the per-user file "pins" (user_file.h), one line
// "ADDRESS sha256//BASE64 [legacy]" per key, read again whenever the file
// changes so that a pin written while the process runs holds from the next
// exchange. "legacy" lets that one device use the old protocol versions and
// weak algorithms of old firmware (device_pin.h); it exists only beside a pin.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace swl {

// What the pins file says of one address.
struct device_pins {
    // Its keys as CURLOPT_PINNEDPUBLICKEY takes them ("sha256//A" or, for
    // several lines of one address, "sha256//A;sha256//B").
    std::string keys;
    // Any of its lines ends in "legacy": one line saying so is enough, so
    // that a second key added for a rotation never silently drops it.
    bool legacy = false;
    bool operator==(const device_pins&) const = default;
};

using pin_table = std::map<std::string, device_pins, std::less<>>;

// Blank lines and lines starting with '#' say nothing. Any other line that
// is not an address, one SHA-256 hash in base64 after "sha256//" and
// optionally the word "legacy" is left out with
// "pins file <path> line <n> ignored: not ADDRESS sha256//BASE64 [legacy]\n".
pin_table parse_pins(std::string_view text, const char* path);

// host's entry in the pins file as it is now; no keys (and not legacy) when
// host has no pin, or the file is missing or refused by read_user_file.
device_pins pins_of(const char* host);

} // namespace swl
