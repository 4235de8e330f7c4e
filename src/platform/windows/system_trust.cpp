#include "platform/system_trust.h"

#include <windows.h>
#include <wincrypt.h>

#include <openssl/x509.h>

namespace swl {

namespace {

struct store_closer {
    HCERTSTORE store;
    ~store_closer() {
        if (store != nullptr)
            CertCloseStore(store, 0);
    }
};

// Each certificate of one system store that OpenSSL can read, to `take`,
// which owns it from then on.
template <typename Take>
bool each_certificate(const wchar_t* name, Take take) {
    store_closer system{CertOpenSystemStoreW(0, name)};
    if (system.store == nullptr)
        return false;
    for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(system.store, nullptr); c != nullptr;
         c = CertEnumCertificatesInStore(system.store, c)) {
        const unsigned char* der = c->pbCertEncoded;
        if (X509* cert = d2i_X509(nullptr, &der, static_cast<long>(c->cbCertEncoded)))
            take(cert);
    }
    return true;
}

} // namespace

// ROOT only: with partial chains on (as libcurl sets them, for the trust
// file), every certificate of the store is an anchor, and the CA store's
// intermediates must not be.
bool add_system_certificates(X509_STORE* store) {
    return each_certificate(L"ROOT", [store](X509* cert) {
        X509_STORE_add_cert(store, cert); // one already there is no failure
        X509_free(cert);
    });
}

bool add_system_intermediates(STACK_OF(X509)* pool) {
    return each_certificate(L"CA", [pool](X509* cert) {
        if (sk_X509_push(pool, cert) <= 0)
            X509_free(cert);
    });
}

} // namespace swl
