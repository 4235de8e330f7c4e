// Partial configuration import: a text of at most 10240 bytes that the
// device merges into its configuration.
#pragma once

#include <cstddef>
#include <string>

namespace swl {

constexpr size_t partial_text_limit = 10240;
constexpr size_t partial_path_size = 10241; // converted path, terminator included

// The file as text: each carriage return and line feed pair becomes a line
// feed, and the text ends at its first zero byte. 0; -40 when the file
// cannot be opened, its size cannot be taken or it reads short; -41 when a
// 10241st byte arrives (the text would not fit its buffer with a terminator).
int read_partial_config(const char* path, std::string& text);

// Handshake and login with the caller's timeout, container 0x1010870 over
// the text, and the device's result as it is (0 for a reply without one).
int do_partial_config_import(const char* device, int port, const std::string& text,
                             const char* user, const char* password, int timeout);

} // namespace swl
