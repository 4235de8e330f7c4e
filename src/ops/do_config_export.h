// Configuration export: the device's configuration into a file.
#pragma once

#include <cstdint>

namespace swl {

constexpr uint32_t export_limit = 10485760; // 10 MiB
constexpr int export_exchange_timeout = 30; // seconds, whatever the caller gives

// Handshake and login with the caller's timeout, container 0x1010860 with the
// selector byte, the reply judged by received_data_rule, and the data
// written by write_received_file only then. The status of the method.
int do_config_export(const char* device, int port, const char* path, uint8_t selector,
                     const char* user, const char* password, int timeout);

} // namespace swl
