#include "platform/system_trust.h"

#include <windows.h>
#include <wincrypt.h>

#include <openssl/x509.h>

namespace swl {

namespace {

// Every certificate of one system store. A certificate OpenSSL cannot read
// is passed over; one already in the store (both stores may hold it) too.
bool add_store(X509_STORE* store, const wchar_t* name) {
    HCERTSTORE system = CertOpenSystemStoreW(0, name);
    if (system == nullptr)
        return false;
    for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(system, nullptr); c != nullptr;
         c = CertEnumCertificatesInStore(system, c)) {
        const unsigned char* der = c->pbCertEncoded;
        X509* cert = d2i_X509(nullptr, &der, static_cast<long>(c->cbCertEncoded));
        if (cert == nullptr)
            continue;
        X509_STORE_add_cert(store, cert);
        X509_free(cert);
    }
    CertCloseStore(system, 0);
    return true;
}

} // namespace

bool add_system_certificates(X509_STORE* store) {
    const bool root = add_store(store, L"ROOT");
    const bool ca = add_store(store, L"CA");
    return root && ca;
}

} // namespace swl
