// Ownership of one libcurl easy handle, the options every device exchange
// shares and what its result means.
#pragma once

#include <curl/curl.h>

#include <memory>

#include "transport/collect_reply.h"
#include "transport/reply_buffer.h"

namespace swl {

constexpr long connect_timeout_seconds = 5;
// Stands in for a caller's timeout of 0 or less: libcurl reads 0 as no limit,
// so a device that accepts and then stalls would hold the caller for good.
constexpr long command_timeout_seconds = 30;
// The longest CURLOPT_TIMEOUT libcurl takes (INT_MAX milliseconds); more is
// refused with error 43 before anything is sent, so a longer timeout from
// the host is taken as this one.
constexpr long transfer_timeout_limit_seconds = 2147483;

// The CURLOPT_TIMEOUT of a caller's timeout in seconds: `fallback` for 0 or
// less, at most transfer_timeout_limit_seconds.
constexpr long transfer_timeout(int timeout, long fallback) {
    if (timeout <= 0)
        return fallback;
    return timeout < transfer_timeout_limit_seconds ? long(timeout)
                                                    : transfer_timeout_limit_seconds;
}

struct curl_easy_deleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using curl_easy_ptr = std::unique_ptr<CURL, curl_easy_deleter>;

// VERIFYHOST 2, VERIFYPEER 1, NPN off, and the shared platform trust store
// in place of libcurl's own per-handle load of the CA bundle. Returns the
// first setopt failure, or CURLE_OK.
CURLcode set_tls_options(CURL* handle);

// Sets one option and keeps the first failure, so a run of options reads as
// the list it is and a failure still stops the transfer.
template <typename T> void set_option(CURL* handle, CURLoption option, T value, CURLcode& first) {
    CURLcode rc = curl_easy_setopt(handle, option, value);
    if (first == CURLE_OK)
        first = rc;
}

// The options of every exchange, in this order: VERBOSE, URL, POST, those
// set_body(first) sets, CONNECTTIMEOUT, TIMEOUT (transfer_timeout of the
// caller's seconds), the TLS options, and the write function
// collecting into reply. Returns the first failure, or CURLE_OK.
template <typename BodyOptions>
CURLcode set_exchange_options(CURL* h, const char* url, int timeout, reply_buffer& reply,
                              BodyOptions&& set_body, long fallback = command_timeout_seconds) {
    CURLcode rc = CURLE_OK;
    set_option(h, CURLOPT_VERBOSE, 1L, rc);
    set_option(h, CURLOPT_URL, url, rc);
    set_option(h, CURLOPT_POST, 1L, rc);
    set_body(rc);
    set_option(h, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds, rc);
    set_option(h, CURLOPT_TIMEOUT, transfer_timeout(timeout, fallback), rc);
    if (rc == CURLE_OK)
        rc = set_tls_options(h);
    set_option(h, CURLOPT_WRITEFUNCTION, &collect_reply, rc);
    set_option(h, CURLOPT_WRITEDATA, &reply, rc);
    return rc;
}

// A finished transfer as a status: 0 (also when the device broke the
// connection after its answer), -50 timeout, -51 no connection, -1 anything
// else.
int status_of(CURLcode rc);

} // namespace swl
