#include "transport/cmd_exchange.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "codec/tags.h"
#include "host/log.h"
#include "status.h"
#include "transport/check_reply_body.h"
#include "transport/cmd_endpoint.h"
#include "transport/collect_reply.h"
#include "transport/curl_handle.h"
#include "transport/reply_buffer.h"

namespace swl {

namespace {

constexpr char body_prefix[] = "vorn_cmd";
constexpr size_t body_prefix_size = sizeof body_prefix - 1;

struct request_body {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
};

// Root 0x564F524E over one clone of the request: the message.
tlv_ptr build_message(const tlv_elem* request) {
    tlv_ptr root(tlv_new());
    tlv_list_ptr list(tlv_list_new());
    tlv_ptr copy(tlv_clone(request));
    if (!root || !list || !copy)
        return nullptr;
    tlv_append(list.get(), copy.release());
    if (tlv_set_children(root.get(), tag_root, list.release()) != 0)
        return nullptr;
    return root;
}

// "vorn_cmd" followed by the encoded message.
int encode_body(const tlv_elem* message, request_body& body) {
    const uint64_t encoded = tlv_encoded_size(message);
    if (encoded + body_prefix_size > UINT32_MAX)
        return st_no_request;
    body.size = uint32_t(encoded + body_prefix_size);
    body.bytes.reset(new (std::nothrow) uint8_t[body.size]);
    if (!body.bytes)
        return st_fail;
    std::memcpy(body.bytes.get(), body_prefix, body_prefix_size);
    if (tlv_encode(message, body.bytes.get() + body_prefix_size, size_t(encoded)) !=
        int64_t(encoded))
        return st_no_request;
    return st_ok;
}

CURLcode perform_post(const char* url, const request_body& body, int timeout,
                      reply_buffer& reply) {
    curl_easy_ptr handle(curl_easy_init());
    if (!handle)
        return CURLE_FAILED_INIT;
    CURL* h = handle.get();
    CURLcode rc = CURLE_OK;
    set_option(h, CURLOPT_VERBOSE, 1L, rc);
    set_option(h, CURLOPT_URL, url, rc);
    set_option(h, CURLOPT_POST, 1L, rc);
    set_option(h, CURLOPT_POSTFIELDSIZE, long(body.size), rc);
    set_option(h, CURLOPT_POSTFIELDS, body.bytes.get(), rc);
    set_option(h, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds, rc);
    set_option(h, CURLOPT_TIMEOUT, long(timeout), rc);
    if (rc == CURLE_OK)
        rc = set_tls_options(h);
    set_option(h, CURLOPT_WRITEFUNCTION, &collect_reply, rc);
    set_option(h, CURLOPT_WRITEDATA, &reply, rc);
    if (rc != CURLE_OK)
        return rc;
    return curl_easy_perform(h); // the handle is released on return, before the result is read
}

} // namespace

int cmd_exchange(tlv_elem** reply, const char* host, int port, const tlv_elem* request,
                 int timeout) {
    if (!request)
        return st_no_request;
    request_body body;
    {
        tlv_ptr message = build_message(request);
        if (!message)
            return st_no_request;
        if (int rc = encode_body(message.get(), body); rc != st_ok)
            return rc;
    }

    host_log("----------------------Timeout:%d------------------\n", timeout);
    char url[cmd_endpoint_size];
    if (!format_cmd_endpoint(url, host, port))
        return st_fail;

    reply_buffer received;
    const CURLcode rc = perform_post(url, body, timeout, received);
    switch (rc) {
    case CURLE_OK:
    case CURLE_RECV_ERROR: // the device may break the connection once it has answered
        return check_reply_body(received, reply);
    case CURLE_COULDNT_CONNECT:
        return st_no_connection;
    case CURLE_OPERATION_TIMEDOUT:
        return st_timeout;
    default:
        host_log("curl error %d\n", int(rc));
        return st_fail;
    }
}

} // namespace swl
