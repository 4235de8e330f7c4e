#include "discovery/get_info.h"

#include <cstring>

#include "arp/neighbour_pin.h"
#include "codec/tags.h"
#include "codec/tlv.h"
#include "host/log.h"
#include "status.h"
#include "transport/cmd_exchange.h"

namespace swl {

namespace {

// The last text element's bytes, or the first one too long for the buffer.
int copy_info_text(const tlv_elem* reply, uint8_t* buffer, size_t size) {
    int result = st_fail;
    for (const tlv_elem* c = tlv_first_child(reply); c; c = c->next) {
        if (c->tag != tag_info_text)
            continue;
        if (c->length > size)
            return st_too_large;
        if (c->length > 0)
            std::memcpy(buffer, c->bytes, c->length);
        result = static_cast<int>(c->length);
    }
    return result;
}

// The query's own line when it fails: the address and both results, for a
// caller that runs many queries at once and must tell whose failure it is.
int failed_query(const char* host, int status, int curl_result) {
    host_log("Information query of %s failed: status %d, curl result %d\n", host, status,
             curl_result);
    return status;
}

} // namespace

int get_info(uint8_t* buffer, size_t size, const char* host, int port, int timeout) {
    if (!buffer)
        return st_fail;
    // The empty information container (a leaf: its length is 0).
    tlv_ptr request(tlv_new());
    if (!request || tlv_set(request.get(), tag_info, 0, nullptr) != 0)
        return st_no_request;

    // One exchange; its failure is the answer.
    tlv_elem* raw_reply = nullptr;
    int curl_result = 0;
    const int rc = cmd_exchange(&raw_reply, host, port, request.get(), timeout, &curl_result);
    tlv_ptr reply(raw_reply);
    if (rc != st_ok)
        return failed_query(host, rc, curl_result);

    // A reply of our kind, and its last text element.
    if (!reply || reply->tag != tag_info)
        return failed_query(host, st_wrong_reply, curl_result);
    const int result = copy_info_text(reply.get(), buffer, size);
    if (result < 0)
        return failed_query(host, result, curl_result);
    std::memset(buffer + result, 0, size - size_t(result));
    return result;
}

int get_info_pinned(uint8_t* buffer, size_t size, const char* device, int port, const char* mac,
                    const char* iface, int timeout) {
    neighbour_pin pin(device, mac, iface, timeout);
    if (pin.status() != st_ok)
        return pin.status();
    return get_info(buffer, size, device, port, timeout);
}

} // namespace swl
