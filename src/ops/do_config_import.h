// Full configuration import: a file's whole content as the device's new
// configuration.
#pragma once

#include <cstdint>
#include <vector>

namespace swl {

constexpr uint64_t import_limit = 1048576;  // 1 MiB; equal is allowed
constexpr int import_handshake_timeout = 3; // seconds, whatever the caller gives

// The whole file: 0; -40 when it cannot be opened, its size cannot be taken
// or fewer bytes than its size could be read; -41 above `limit`; -1 when
// memory for it cannot be had.
int read_whole_file(const char* path, uint64_t limit, std::vector<uint8_t>& out);

// Handshake (3 s) and login, then the file read (-40, -41 with no command
// sent), container 0x1010850 over the data leaf, and the device's result:
// s <= 0 as it is, s > 0 as -1024 - s; 0 for a reply without one.
int do_config_import(const char* device, int port, const char* path, const char* user,
                     const char* password, int timeout);

} // namespace swl
