// The pin of a certificate file's key, as the pins file writes it.
#pragma once

#include <openssl/pem.h>

#include <cstdio>
#include <string>

#include "transport/key_hash.h"

namespace pem_key {

// "sha256//BASE64" of the first certificate in pem_path; empty when none.
inline std::string pin_of(const std::string& pem_path) {
    std::FILE* pem = std::fopen(pem_path.c_str(), "r");
    X509* cert = pem ? PEM_read_X509(pem, nullptr, nullptr, nullptr) : nullptr;
    if (pem)
        std::fclose(pem);
    char key[swl::key_hash_size];
    const bool ok = swl::key_hash_of(cert, key);
    X509_free(cert);
    return ok ? std::string("sha256//") + key : std::string();
}

} // namespace pem_key
