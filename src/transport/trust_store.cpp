#include "transport/trust_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

#include "host/log.h"
#include "platform/system_trust.h"
#include "platform/user_settings_folder.h"
#include "transport/user_file.h"

namespace swl {

namespace {

struct x509_freer {
    void operator()(X509* cert) const { X509_free(cert); }
};
using x509_ptr = std::unique_ptr<X509, x509_freer>;

struct bio_freer {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// Every certificate of a PEM text; none when any block does not decode, so
// a damaged file is refused whole rather than half trusted.
std::vector<x509_ptr> pem_certificates(const std::string& text) {
    std::vector<x509_ptr> certs;
    std::unique_ptr<BIO, bio_freer> in(BIO_new_mem_buf(text.data(), int(text.size())));
    if (!in || text.size() > size_t(INT32_MAX))
        return certs;
    ERR_clear_error();
    while (X509* cert = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr))
        certs.emplace_back(cert);
    const unsigned long last = ERR_peek_last_error();
    const bool clean_end =
        ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE;
    ERR_clear_error();
    if (!clean_end)
        certs.clear();
    return certs;
}

} // namespace

std::string trust_file_path(bool& named) {
    std::string given;
    named = environment_text("SWLINK64_CA_FILE", given);
    return named ? given : user_config_path("ca.pem");
}

namespace {

// The trust file's certificates join the platform's, as CAs or as device
// certificates trusted as they are (the store takes partial chains).
void add_trust_file(X509_STORE* store) {
    bool named = false;
    const std::string path = trust_file_path(named);
    if (path.empty())
        return;
    std::string text;
    if (read_user_file(path, "trust file", named, text) != user_file::read)
        return;
    std::vector<x509_ptr> certs = pem_certificates(text);
    if (certs.empty()) {
        host_log("trust file %s ignored: not a PEM file of certificates\n", path.c_str());
        return;
    }
    int added = 0;
    for (const x509_ptr& cert : certs)
        if (X509_STORE_add_cert(store, cert.get()) == 1)
            ++added;
    ERR_clear_error(); // a certificate the platform holds already is no failure
    host_log("trust file %s: %d certificates added\n", path.c_str(), added);
}

// The system's intermediates hang on the store they were read with, so
// that both are built once and kept together.
int intermediates_index() {
    static const int index = X509_STORE_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

struct x509_stack_freer {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using x509_stack_ptr = std::unique_ptr<STACK_OF(X509), x509_stack_freer>;

// A certificate decodes its extensions on first use and caches them; doing
// that before the certificate is shared keeps verifying threads from racing
// to fill the cache.
void decode_extensions(X509* cert) {
    X509_check_purpose(cert, -1, 0);
}

X509_STORE* build_trust_store() {
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    x509_stack_ptr intermediates(sk_X509_new_null());
    if (!intermediates || !add_system_certificates(store) || !add_system_intermediates(intermediates.get()) ||
        intermediates_index() < 0) {
        X509_STORE_free(store);
        return nullptr;
    }
    for (int i = 0; i < sk_X509_num(intermediates.get()); ++i)
        decode_extensions(sk_X509_value(intermediates.get(), i));
    if (sk_X509_num(intermediates.get()) > 0 &&
        X509_STORE_set_ex_data(store, intermediates_index(), intermediates.get()) == 1)
        intermediates.release(); // kept with the store, for the process's life
    // The flags libcurl puts on the store it would have loaded itself, so
    // chains verify exactly as they would with libcurl's own loading.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    add_trust_file(store);
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
        if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)))
            decode_extensions(cert);
    return store;
}

// The handshake's chain check with the system's intermediates beside the
// ones the device sent: they may complete a chain to an anchor of the
// store, but being untrusted they are never one themselves.
int verify_with_intermediates(X509_STORE_CTX* ctx, void* arg) {
    const auto* pool = static_cast<const STACK_OF(X509)*>(arg);
    STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(ctx);
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> offered(
        sent != nullptr ? sk_X509_dup(sent) : sk_X509_new_null(), [](STACK_OF(X509)* s) { sk_X509_free(s); });
    if (!offered)
        return 0;
    for (int i = 0; i < sk_X509_num(pool); ++i)
        if (sk_X509_push(offered.get(), sk_X509_value(pool, i)) <= 0)
            return 0;
    X509_STORE_CTX_set0_untrusted(ctx, offered.get());
    const int verified = X509_verify_cert(ctx);
    X509_STORE_CTX_set0_untrusted(ctx, sent);
    return verified;
}

// The process-wide store: constant-initialized where std::mutex is (Linux);
// winpthread's mutex is made when the DLL loads, before any call.
trust_store_slot platform_store;

} // namespace

X509_STORE* trust_store_slot::get(builder build) {
    if (X509_STORE* kept = store_.load(std::memory_order_acquire))
        return kept;
    std::lock_guard<std::mutex> hold(building_);
    X509_STORE* store = store_.load(std::memory_order_relaxed);
    if (!store) {
        store = build();
        store_.store(store, std::memory_order_release);
    }
    return store;
}

X509_STORE* platform_trust_store() {
    return platform_store.get(&build_trust_store);
}

CURLcode install_trust_store(CURL*, void* ssl_ctx, void*) {
    X509_STORE* store = platform_trust_store();
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
    if (void* pool = X509_STORE_get_ex_data(store, intermediates_index()))
        SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), &verify_with_intermediates, pool);
    return CURLE_OK;
}

} // namespace swl
