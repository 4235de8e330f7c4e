// The certificate authorities that the system itself trusts, added to an
// OpenSSL store: OpenSSL's default paths on Linux, the ROOT system store on
// Windows. Windows also keeps intermediate authorities (its CA store) that
// help build a chain but are trusted only through a root.
#pragma once

#include <openssl/x509_vfy.h>

namespace swl {

// true once the system's authorities are in store; false when they could
// not be read (the store may then hold some of them).
bool add_system_certificates(X509_STORE* store);

// The system's intermediate authorities onto pool, to be offered to each
// verification as untrusted chain certificates, never as anchors: Windows'
// CA store; none on Linux, whose bundle holds only what it trusts. false
// when they could not be read.
bool add_system_intermediates(STACK_OF(X509)* pool);

} // namespace swl
