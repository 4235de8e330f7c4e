#include "transport/trust_store.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/log.h"
#include "platform/system_trust.h"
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
    const char* given = std::getenv("SWLINK64_CA_FILE");
    named = given != nullptr && given[0] != '\0';
    return named ? std::string(given) : user_config_path("ca.pem");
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

X509_STORE* build_trust_store() {
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    if (!add_system_certificates(store)) {
        X509_STORE_free(store);
        return nullptr;
    }
    // The flags libcurl puts on the store it would have loaded itself, so
    // chains verify exactly as they would with libcurl's own loading.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    add_trust_file(store);
    // A certificate decodes its extensions on first use and caches them;
    // doing that here, before the store is shared, keeps verifying threads
    // from racing to fill the cache.
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
        if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)))
            X509_check_purpose(cert, -1, 0);
    return store;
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
    return CURLE_OK;
}

} // namespace swl
