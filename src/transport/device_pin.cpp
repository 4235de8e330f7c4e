#include "transport/device_pin.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "host/log.h"
#include "transport/curl_handle.h"
#include "transport/pins_file.h"

namespace swl {

namespace {

// Stands in for chain verification on a pinned handle, which has none: it
// only notes the leaf's key, since libcurl names the presented key in its
// trace alone. The pin itself is checked by libcurl after the handshake.
int note_presented_key(X509_STORE_CTX* ctx, void* arg) {
    key_hash_of(X509_STORE_CTX_get0_cert(ctx), static_cast<device_pin*>(arg)->presented);
    return 1;
}

CURLcode watch_presented_key(CURL*, void* ssl_ctx, void* pin) {
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), &note_presented_key, pin);
    return CURLE_OK;
}

} // namespace

CURLcode set_pin_options(CURL* h, const char* host, device_pin& pin) {
    pin.pinned = pinned_keys(host);
    pin.presented[0] = '\0';
    if (pin.pinned.empty())
        return CURLE_OK;
    CURLcode rc = CURLE_OK;
    set_option(h, CURLOPT_PINNEDPUBLICKEY, pin.pinned.c_str(), rc);
    set_option(h, CURLOPT_SSL_VERIFYPEER, 0L, rc);
    set_option(h, CURLOPT_SSL_VERIFYHOST, 0L, rc);
    set_option(h, CURLOPT_SSL_CTX_FUNCTION, &watch_presented_key, rc);
    set_option(h, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&pin), rc);
    return rc;
}

void log_pin_mismatch(CURLcode rc, const char* host, const device_pin& pin) {
    if (rc != CURLE_SSL_PINNEDPUBKEYNOTMATCH || pin.pinned.empty())
        return;
    const bool seen = pin.presented[0] != '\0';
    host_log("pinned key mismatch for %s: pinned %s, presented %s%s\n", host, pin.pinned.c_str(),
             seen ? "sha256//" : "", seen ? pin.presented : "no key");
}

} // namespace swl
