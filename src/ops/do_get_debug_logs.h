// Debug-log retrieval: the device's logs into a file.
#pragma once

#include <cstdint>

namespace swl {

constexpr uint32_t debug_log_limit = 52428800; // 50 MiB
constexpr int debug_log_exchange_timeout = 30; // seconds, whatever the caller gives

// Handshake and login with the caller's timeout, container 0x1010980 with
// the session forced in, the reply judged by received_data_rule over the log
// leaf 0x1000051, and the logs written by write_received_file only then.
int do_get_debug_logs(const char* device, int port, const char* path, const char* user,
                      const char* password, int timeout);

} // namespace swl
