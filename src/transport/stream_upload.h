// A POST whose body is a prefix followed by an open file, read as libcurl
// asks for it, with progress lines while it runs.
#pragma once

#include <cstdint>
#include <cstdio>

#include "host/process_slots.h"
#include "transport/reply_buffer.h"

namespace swl {

// Size of a regular file, without moving it; false when it cannot be taken
// (not a regular file, or the platform refuses).
bool measure_file(FILE* file, uint64_t& size);

// True while an upload to this host text holds its upload_source record.
bool upload_source_registered(const char* host);

// Streams prefix + file (from its start) to the host's command endpoint and
// collects the response body into `reply`. `file_size` is the size the caller
// measured and framed the prefix with: the body announces prefix + file_size
// and never hands over more, so a file that changes meanwhile cannot misframe
// it (one that shrinks ends the transfer short, a failure). `reporter` goes into
// progress_sink when the slot is empty. While the transfer runs, the host's
// upload_source record names the file; a host that already has one (an
// upload still running) or a host text over 15 characters gives -1 with
// nothing sent. 0 (also when the device broke the connection after its
// answer), -40 no file, a prefix over one chunk or a file that cannot be
// rewound, -50 timeout, -51 no connection, -1 anything else. No log lines but
// that of a pinned key mismatch (device_pin.h).
// timeout is in seconds; 0 or less stands for command_timeout_seconds.
int stream_upload(reply_buffer& reply, const char* host, int port, const uint8_t* prefix,
                  uint32_t prefix_length, FILE* file, uint64_t file_size, int timeout,
                  progress_sink_fn reporter);

} // namespace swl
