#include "transport/trust_store.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/system_trust.h"

namespace swl {

namespace {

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
