// The certificate authorities that every device certificate is verified
// against: the platform's store, loaded once per process. It is trust
// configuration, not connection state, so sharing it keeps every connection
// fresh while sparing each handshake a reload of the whole bundle.
#pragma once

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

namespace swl {

// Built on first use from OpenSSL's default verify paths (thread-safe) and
// kept until the process ends; nullptr when it could not be built.
X509_STORE* platform_trust_store();

// CURLOPT_SSL_CTX_FUNCTION: puts the shared store into the handle's TLS
// context with a reference of its own, so the handle's clean-up never
// frees it.
CURLcode install_trust_store(CURL* handle, void* ssl_ctx, void* unused);

} // namespace swl
