#include "transport/curl_handle.h"
#include "transport/trust_store.h"

namespace swl {

CURLcode set_tls_options(CURL* handle) {
    CURLcode rc = CURLE_OK;
    set_option(handle, CURLOPT_NOSIGNAL, 1L, rc); // never swap the host's SIGPIPE handler
    set_option(handle, CURLOPT_SSL_VERIFYHOST, 2L, rc);
    set_option(handle, CURLOPT_SSL_VERIFYPEER, 1L, rc);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // NPN off as every exchange has always asked; libcurl no longer offers
    // NPN and accepts the option without effect.
    set_option(handle, CURLOPT_SSL_ENABLE_NPN, 0L, rc);
#pragma GCC diagnostic pop
    // No bundle of libcurl's own: the trust store comes from the callback.
    set_option(handle, CURLOPT_CAINFO, static_cast<const char*>(nullptr), rc);
    set_option(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr), rc);
    set_option(handle, CURLOPT_SSL_CTX_FUNCTION, &install_trust_store, rc);
    return rc;
}

} // namespace swl
