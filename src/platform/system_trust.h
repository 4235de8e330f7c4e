// The certificate authorities that the system itself trusts, added to an
// OpenSSL store: OpenSSL's default paths on Linux, the ROOT and CA system
// stores on Windows.
#pragma once

#include <openssl/x509_vfy.h>

namespace swl {

// true once the system's authorities are in store; false when they could
// not be read (the store may then hold some of them).
bool add_system_certificates(X509_STORE* store);

} // namespace swl
