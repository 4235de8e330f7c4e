/*
 * Loads OpenSSL's default certificate paths into a store; intermediates need no step here.
 */
#include "platform/system_trust.h"

namespace swl {

bool add_system_certificates(X509_STORE* store) {
    return X509_STORE_set_default_paths(store) == 1;
}

bool add_system_intermediates(STACK_OF(X509)*) {
    return true;
}

} // namespace swl
