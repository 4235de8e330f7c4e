// What the shared files of common/ ask of the system's own folder: linux/
// and windows/ each define these, and nothing outside src/platform calls
// them. Each is the one step that differs; the steps around it are shared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/socket_handle.h"

namespace swl {

// sockets_layer.cpp: the system's own start and clean-up of its socket
// library (nothing to do on Linux), each 0 or -1 with the last error set.
int system_sockets_start();
int system_sockets_cleanup();
// The last error of a start the test hook refuses, and of a clean-up that
// has no start to balance, in the system's own codes.
int sockets_down_error();
int sockets_not_started_error();

// udp_socket.cpp: closes s, unless it names no socket.
void close_socket(socket_handle s);

// descriptor_close.cpp: closes one open file descriptor; 0, or -1 when the
// close reported an error.
int close_descriptor(int fd);

// file_write.cpp: one write of at most size bytes (an interrupted one
// retried); the bytes written, 0 or -1 when nothing could be.
long write_some(int fd, const uint8_t* bytes, size_t size);

} // namespace swl
