// One exchange whose request ends with a file: the file's bytes become the
// payload of the request's empty last leaf and are streamed, never loaded.
#pragma once

#include <cstdint>
#include <cstdio>

#include "codec/tlv.h"
#include "host/process_slots.h"
#include "transport/session.h"

namespace swl {

// The largest file that fits the 32-bit length fields of a request whose
// encoding (its own header included) is request_size bytes.
constexpr uint64_t max_streamed_file(uint64_t request_size) {
    return request_size >= UINT32_MAX ? 0 : UINT32_MAX - request_size;
}

// Frames a copy of request (a container whose last child is an empty leaf),
// grows the root, request and last-leaf lengths by the file's size, streams
// prefix and file with stream_upload, checks the body as cmd_exchange does
// and the session id. 0 with *reply handed over; -40 no request or file, a
// request that does not end with an empty leaf, or a size that cannot be
// taken; -41 a file too large for the length fields; -21 another session;
// the codes of stream_upload and of the body check. The file stays open.
int cmd_exchange_with_file(tlv_elem** reply, const char* host, int port, const tlv_elem* request,
                           FILE* file, const session_id& id, int timeout,
                           progress_sink_fn reporter);

} // namespace swl
