// A device whose key is pinned is trusted by that key alone: its handle
// requires the key and skips the chain and name checks, which a certificate
// of the device's own making could never pass. Every other device keeps the
// verification of set_tls_options, unchanged.
//
// A pin marked "legacy" (pins_file.h) also lets that one handle speak to old
// firmware: TLS 1.0 and 1.1, OpenSSL security level 0 (SHA-1 and MD5+SHA-1
// signatures, short keys) and servers without secure renegotiation. The pin
// is what keeps such a device safe: the key still decides, and a wrong one
// fails before anything is sent.
#pragma once

#include <curl/curl.h>

#include <string>

#include "transport/key_hash.h"

namespace swl {

// The cipher list of a legacy handle: the usual choice, at security level 0.
constexpr const char* legacy_cipher_list = "DEFAULT:@SECLEVEL=0";

// What one exchange knows of its device's TLS; lives across the transfer.
struct device_pin {
    std::string pinned;                 // the pinned keys; empty when not pinned
    bool legacy = false;                // the pin allows the legacy settings
    char presented[key_hash_size] = {}; // the key the device showed, once it did
    int server_version = 0;             // the version of the device's ServerHello, once seen
    std::string server_cipher;          // the cipher suite it chose, by OpenSSL's name
    char error[CURL_ERROR_SIZE] = {};   // libcurl's text for a failed transfer
};

// After set_tls_options: installs the TLS context callback that notes what
// the device offers (and installs the trust store of an unpinned handle).
// When the pins file pins host, also sets CURLOPT_PINNEDPUBLICKEY, turns
// VERIFYPEER and VERIFYHOST off for this handle and records the presented
// key in pin; when the pin is legacy, sets CURLOPT_SSLVERSION (TLS 1.0 at
// least), CURLOPT_SSL_CIPHER_LIST (legacy_cipher_list) and, in the context,
// SSL_OP_LEGACY_SERVER_CONNECT. CURLE_OK or the first setopt failure.
CURLcode set_pin_options(CURL* handle, const char* host, device_pin& pin);

// After the transfer, one line for the failures that a pin would explain:
// - a key that did not match (curl error 90): "pinned key mismatch for
//   <host>: pinned <keys>, presented sha256//<key>\n" ("presented no key"
//   when the device showed none);
// - a handshake that only the legacy setting would complete (curl error 35,
//   an old protocol version or a legacy signature): "TLS handshake with
//   <host> failed: the device offers <what> ...\n";
// - a certificate that failed the chain check (curl error 60): "certificate
//   of <host> not verified: <why> ...\n", pointing to a pin.
void log_tls_failure(CURLcode rc, const char* host, const device_pin& pin);

} // namespace swl
