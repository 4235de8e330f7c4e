#include "transport/cmd_exchange.h"

#include "host/log.h"
#include "status.h"
#include "transport/check_reply_body.h"
#include "transport/cmd_endpoint.h"
#include "transport/curl_handle.h"
#include "transport/device_pin.h"
#include "transport/encode_body.h"
#include "transport/exchange_trace.h"
#include "transport/reply_buffer.h"

namespace swl {

namespace {

CURLcode perform_post(const char* host, const char* url, const request_body& body, int timeout,
                      reply_buffer& reply) {
    exchange_trace trace; // declared first: written out after the handle is gone
    device_pin pin;       // outlives the handle, whose handshake writes to it
    curl_easy_ptr handle(curl_easy_init());
    if (!handle)
        return CURLE_FAILED_INIT;
    CURL* h = handle.get();
    CURLcode rc = set_exchange_options(h, url, timeout, reply, [&](CURLcode& first) {
        set_option(h, CURLOPT_POSTFIELDSIZE, long(body.size), first);
        set_option(h, CURLOPT_POSTFIELDS, body.bytes.get(), first);
    });
    if (rc == CURLE_OK)
        rc = set_pin_options(h, host, pin);
    if (trace.stream() != nullptr)
        set_option(h, CURLOPT_STDERR, trace.stream(), rc);
    if (rc != CURLE_OK)
        return rc;
    rc = curl_easy_perform(h);
    handle.reset(); // released at once, before the result is looked at
    log_tls_failure(rc, host, pin);
    return rc;
}

} // namespace

int cmd_exchange(tlv_elem** reply, const char* host, int port, const tlv_elem* request,
                 int timeout, int* curl_result) {
    if (curl_result)
        *curl_result = 0;
    request_body body;
    if (int rc = encode_body(request, body); rc != st_ok)
        return rc;

    host_log("----------------------Timeout:%d------------------\n", timeout);
    char url[cmd_endpoint_size];
    if (!format_cmd_endpoint(url, host, port))
        return st_fail;

    reply_buffer received;
    const CURLcode rc = perform_post(host, url, body, timeout, received);
    if (curl_result)
        *curl_result = int(rc);
    const int status = status_of(rc);
    if (status == st_fail)
        host_log("curl error %d\n", int(rc));
    if (status != st_ok)
        return status;
    return check_reply_body(received, reply);
}

} // namespace swl
