// Ownership of one libcurl easy handle and the TLS set-up every device
// exchange shares.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace swl {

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

} // namespace swl
