// A certificate's public key in the form libcurl pins it: the base64 text of
// the SHA-256 of its DER SubjectPublicKeyInfo (after "sha256//").
#pragma once

#include <openssl/x509.h>

#include <cstddef>

namespace swl {

constexpr size_t key_hash_size = 45; // 44 base64 characters and a terminator

// False, with an empty text, when the key cannot be encoded.
bool key_hash_of(X509* cert, char (&out)[key_hash_size]);

} // namespace swl
