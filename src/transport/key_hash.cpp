/*
 * Encodes the key as DER, hashes that and writes the digest as base64 text.
 */
#include "transport/key_hash.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>

namespace swl {

bool key_hash_of(X509* cert, char (&out)[key_hash_size]) {
    out[0] = '\0';
    X509_PUBKEY* key = cert != nullptr ? X509_get_X509_PUBKEY(cert) : nullptr;
    const int length = key != nullptr ? i2d_X509_PUBKEY(key, nullptr) : -1;
    if (length <= 0)
        return false;
    std::unique_ptr<unsigned char[]> der(new unsigned char[size_t(length)]);
    // i2d moves the pointer it is given past the bytes written, so it gets a copy and der keeps
    // the start.
    unsigned char* end = der.get();
    if (i2d_X509_PUBKEY(key, &end) != length)
        return false;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der.get(), size_t(length), digest);
    // 32 bytes give 11 groups of 4 characters, 44 in all, and EVP_EncodeBlock adds the terminator.
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), digest, sizeof digest);
    return true;
}

} // namespace swl
