/*
 * Sends a file's whole content to the device as its new configuration. The login comes first, then
 * the file is read into memory, wrapped in one request and exchanged, and the device's own result
 * is translated into the status.
 */
#include "ops/do_config_import.h"

#include <cstdio>
#include <memory>
#include <new>

#include "codec/tags.h"
#include "codec/tlv.h"
#include "ops/open_for_reading.h"
#include "status.h"
#include "transport/result_rules.h"
#include "transport/session_sequence.h"
#include "transport/stream_upload.h"

namespace swl {

int read_whole_file(const char* path, uint64_t limit, std::vector<uint8_t>& out) {
    read_file_ptr file = open_for_reading(path);
    uint64_t size = 0;
    if (!file || !measure_file(file.get(), size))
        return st_no_request;
    // Tested before the buffer is sized, so a huge file is refused without an attempt to allocate
    // memory for it.
    if (size > limit)
        return st_too_large;
    try {
        out.assign(size_t(size), 0);
    } catch (const std::bad_alloc&) {
        return st_fail;
    }
    // An empty file skips the read and succeeds with an empty vector.
    if (size > 0 && std::fread(out.data(), 1, size_t(size), file.get()) != size)
        return st_no_request; // a short read would send a cut configuration
    return st_ok;
}

int do_config_import(const char* device, int port, const char* path, const char* user,
                     const char* password, int timeout) {
    session_id id;
    if (int rc = open_session(device, port, user, password, import_handshake_timeout, timeout, id);
        rc < 0)
        return rc;

    std::vector<uint8_t> content;
    if (int rc = read_whole_file(path, import_limit, content); rc != st_ok)
        return rc;
    // An empty vector's data() may be null, so an empty file is sent as length 0 with a pointer to
    // this real byte.
    const uint8_t empty = 0;
    tlv_ptr request(tlv_new());
    if (!request ||
        tlv_wrap_data(request.get(), tag_config_import, content.empty() ? &empty : content.data(),
                      uint32_t(content.size())) != 0)
        return st_fail;

    tlv_elem* raw = nullptr;
    if (int rc = session_exchange(&raw, device, port, request.get(), id, 0, timeout); rc != st_ok)
        return rc;
    tlv_ptr reply(raw);

    int s = 0;
    // A result of 3 is returned as -1027 and one of -5 as -5. A reply with another tag or without
    // a result counts as success.
    if (reply->tag == tag_config_import && last_result_value(reply.get(), &s))
        return import_status(s);
    return st_ok;
}

} // namespace swl
