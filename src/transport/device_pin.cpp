#include "transport/device_pin.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <string_view>

#include "host/log.h"
#include "transport/curl_handle.h"
#include "transport/pins_file.h"
#include "transport/trust_store.h"

namespace swl {

namespace {

// Stands in for chain verification on a pinned handle, which has none: it
// only notes the leaf's key, since libcurl names the presented key in its
// trace alone. The pin itself is checked by libcurl after the handshake.
int note_presented_key(X509_STORE_CTX* ctx, void* arg) {
    key_hash_of(X509_STORE_CTX_get0_cert(ctx), static_cast<device_pin*>(arg)->presented);
    return 1;
}

// Reads the version and cipher suite of the device's ServerHello, so that a
// handshake that fails on them can say what the device offered. Only looks:
// libcurl sets no message callback of its own without a debug function.
void note_server_hello(int write_p, int, int content_type, const void* buf, size_t len, SSL* ssl,
                       void* arg) {
    const auto* b = static_cast<const unsigned char*>(buf);
    // type(1) length(3) version(2) random(32) session id length(1)
    if (write_p != 0 || content_type != SSL3_RT_HANDSHAKE || len < 39 ||
        b[0] != SSL3_MT_SERVER_HELLO)
        return;
    auto* pin = static_cast<device_pin*>(arg);
    pin->server_version = (b[4] << 8) | b[5];
    const size_t at = 39 + size_t(b[38]);
    if (at + 2 > len)
        return;
    const SSL_CIPHER* cipher = SSL_CIPHER_find(ssl, b + at);
    const char* name = cipher != nullptr ? SSL_CIPHER_get_name(cipher) : nullptr;
    pin->server_cipher = name != nullptr ? name : "unknown";
}

// The one CURLOPT_SSL_CTX_FUNCTION of every device handle: a second setopt
// would replace the first, so everything the handle's context needs is here.
CURLcode prepare_tls_context(CURL* h, void* ssl_ctx, void* arg) {
    auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
    auto* pin = static_cast<device_pin*>(arg);
    SSL_CTX_set_msg_callback(ctx, &note_server_hello);
    SSL_CTX_set_msg_callback_arg(ctx, pin);
    if (pin->pinned.empty())
        return install_trust_store(h, ssl_ctx, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, &note_presented_key, pin);
    if (pin->legacy)
        SSL_CTX_set_options(ctx, SSL_OP_LEGACY_SERVER_CONNECT);
    return CURLE_OK;
}

const char* version_name(int version) {
    switch (version) {
    case TLS1_VERSION:
        return "TLS 1.0";
    case TLS1_1_VERSION:
        return "TLS 1.1";
    case TLS1_2_VERSION:
        return "TLS 1.2";
    case SSL3_VERSION:
        return "SSL 3.0";
    default:
        return nullptr;
    }
}

bool mentions(const char* text, std::string_view what) {
    return std::string_view(text).find(what) != std::string_view::npos;
}

// The signature that an old protocol's key exchange carries, by its cipher.
const char* legacy_signature(const device_pin& pin) {
    const std::string& c = pin.server_cipher;
    if (c.find("ECDSA") != std::string::npos)
        return "ECDSA with SHA-1";
    if (c.rfind("AES", 0) == 0 || c.rfind("DES", 0) == 0 || c.rfind("RC4", 0) == 0)
        return "none (RSA key transport)";
    return "RSA with MD5+SHA-1";
}

void log_legacy_handshake(const char* host, const device_pin& pin) {
    const char* offered = version_name(pin.server_version);
    const bool old_version = pin.server_version != 0 && pin.server_version < TLS1_2_VERSION;
    const bool legacy_sigalg = mentions(pin.error, "legacy sigalg");
    const bool refused_versions =
        pin.server_version == 0 &&
        (mentions(pin.error, "protocol version") || mentions(pin.error, "unsupported protocol"));
    if (!old_version && !legacy_sigalg && !refused_versions)
        return;
    const char* cure = pin.legacy ? "; the legacy setting was in force and does not allow it"
                                  : "; only a pin with the legacy setting allows it, for that"
                                    " device alone";
    if (refused_versions) {
        host_log("TLS handshake with %s failed: the device accepts none of the protocol versions"
                 " offered (%s), as a device that speaks only TLS 1.0 or 1.1 does%s\n",
                 host, pin.error, cure);
        return;
    }
    std::string what = offered != nullptr ? offered : "an unknown version";
    what += ", cipher ";
    what += pin.server_cipher.empty() ? "unknown" : pin.server_cipher;
    what += old_version ? std::string(", signature ") + legacy_signature(pin)
                        : std::string(", a legacy signature algorithm (SHA-1)");
    host_log("TLS handshake with %s failed: the device offers %s (%s)%s\n", host, what.c_str(),
             pin.error, cure);
}

} // namespace

CURLcode set_pin_options(CURL* h, const char* host, device_pin& pin) {
    device_pins entry = pins_of(host);
    pin.pinned = std::move(entry.keys);
    pin.legacy = !pin.pinned.empty() && entry.legacy;
    pin.presented[0] = '\0';
    pin.server_version = 0;
    pin.server_cipher.clear();
    pin.error[0] = '\0';
    CURLcode rc = CURLE_OK;
    set_option(h, CURLOPT_ERRORBUFFER, pin.error, rc);
    set_option(h, CURLOPT_SSL_CTX_FUNCTION, &prepare_tls_context, rc);
    set_option(h, CURLOPT_SSL_CTX_DATA, static_cast<void*>(&pin), rc);
    if (pin.pinned.empty())
        return rc;
    set_option(h, CURLOPT_PINNEDPUBLICKEY, pin.pinned.c_str(), rc);
    set_option(h, CURLOPT_SSL_VERIFYPEER, 0L, rc);
    set_option(h, CURLOPT_SSL_VERIFYHOST, 0L, rc);
    if (pin.legacy) {
        set_option(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_0), rc);
        set_option(h, CURLOPT_SSL_CIPHER_LIST, legacy_cipher_list, rc);
    }
    return rc;
}

void log_tls_failure(CURLcode rc, const char* host, const device_pin& pin) {
    if (rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH && !pin.pinned.empty()) {
        const bool seen = pin.presented[0] != '\0';
        host_log("pinned key mismatch for %s: pinned %s, presented %s%s\n", host,
                 pin.pinned.c_str(), seen ? "sha256//" : "", seen ? pin.presented : "no key");
    } else if (rc == CURLE_SSL_CONNECT_ERROR) {
        log_legacy_handshake(host, pin);
    } else if (rc == CURLE_PEER_FAILED_VERIFICATION) {
        const char* offered = version_name(pin.server_version);
        const bool old_version = pin.server_version != 0 && pin.server_version < TLS1_2_VERSION;
        host_log("certificate of %s not verified: %s; a pin of its key trusts that device by"
                 " the key alone, without the chain check, a weak or self-made certificate"
                 " included%s%s%s\n",
                 host, pin.error[0] != '\0' ? pin.error : "no reason given",
                 old_version ? "; it also speaks " : "",
                 old_version ? (offered != nullptr ? offered : "an old protocol") : "",
                 old_version ? ", which needs the pin's legacy setting" : "");
    }
}

} // namespace swl
