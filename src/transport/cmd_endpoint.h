// The URL of a device's command endpoint.
#pragma once

#include <cstddef>

namespace swl {

constexpr size_t cmd_endpoint_size = 1024;

// "<url_scheme>://<host>:<port>/vorn_cmd/vorn_cmd" into url. False, with
// nothing usable in url, when the scheme is not set, the host is missing or
// the text would not fit: a cut URL would name another endpoint.
bool format_cmd_endpoint(char (&url)[cmd_endpoint_size], const char* host, int port);

} // namespace swl
