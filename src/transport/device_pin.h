// A device whose key is pinned is trusted by that key alone: its handle
// requires the key and skips the chain and name checks, which a certificate
// of the device's own making could never pass. Every other device keeps the
// verification of set_tls_options, unchanged.
#pragma once

#include <curl/curl.h>

#include <string>

#include "transport/key_hash.h"

namespace swl {

// What one exchange knows of its device's key; lives across the transfer.
struct device_pin {
    std::string pinned;                 // the pinned keys; empty when not pinned
    char presented[key_hash_size] = {}; // the key the device showed, once it did
};

// After set_tls_options: when the pins file pins host, sets
// CURLOPT_PINNEDPUBLICKEY, turns VERIFYPEER and VERIFYHOST off for this
// handle and records the presented key in pin. CURLE_OK or the first setopt
// failure; a host without a pin leaves the handle as it was.
CURLcode set_pin_options(CURL* handle, const char* host, device_pin& pin);

// After the transfer: for a key that did not match, logs
// "pinned key mismatch for <host>: pinned <keys>, presented sha256//<key>\n"
// ("presented no key" when the device showed none).
void log_pin_mismatch(CURLcode rc, const char* host, const device_pin& pin);

} // namespace swl
