#include "tls_context.h"

#include <cstdio>
#include <memory>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace devsim {
namespace {

std::string ssl_error_text() {
    char buf[256];
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    return buf;
}

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};

} // namespace

tls_context::~tls_context() {
    for (auto& p : pairs_) {
        X509_free(p.cert);
        sk_X509_pop_free(p.chain, X509_free);
        EVP_PKEY_free(p.key);
    }
    SSL_CTX_free(ctx_);
}

bool tls_context::load_pair(pair& p, const cert_files& files, std::string* error) {
    std::unique_ptr<FILE, file_closer> cf(std::fopen(files.cert.c_str(), "r"));
    std::unique_ptr<FILE, file_closer> kf(std::fopen(files.key.c_str(), "r"));
    if (!cf || !kf) {
        *error = "cannot open " + (cf ? files.key : files.cert);
        return false;
    }
    // Stored in the pair at once, so the destructor frees it even when a later step fails.
    p.cert = PEM_read_X509(cf.get(), nullptr, nullptr, nullptr);
    if (p.cert == nullptr) {
        *error = files.cert + ": no certificate";
        return false;
    }
    // Certificates after the first form its chain.
    p.chain = sk_X509_new_null();
    while (X509* extra = PEM_read_X509(cf.get(), nullptr, nullptr, nullptr))
        sk_X509_push(p.chain, extra);
    // The loop ends on a failed read, which leaves an error queued; SSL_get_error could later
    // blame it on a connection.
    ERR_clear_error();
    p.key = PEM_read_PrivateKey(kf.get(), nullptr, nullptr, nullptr);
    if (p.key == nullptr || X509_check_private_key(p.cert, p.key) != 1) {
        *error = files.key + ": no key matching " + files.cert;
        return false;
    }
    return true;
}

bool tls_context::load(const cert_files& normal, const cert_files& untrusted,
                       const cert_files& wrongname, int legacy_version, std::string* error) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ == nullptr) {
        *error = ssl_error_text();
        return false;
    }
    if (legacy_version == 0) {
        SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    } else {
        // OpenSSL 3 serves TLS 1.0 and 1.1, whose signatures use SHA-1, only
        // at security level 0; so are 1024-bit keys. OpenSSL always answers
        // a client's secure-renegotiation extension (or its signalling
        // cipher) and has no option to leave it out, so such a device still
        // sends it.
        if (SSL_CTX_set_min_proto_version(ctx_, legacy_version) != 1 ||
            SSL_CTX_set_max_proto_version(ctx_, legacy_version) != 1 ||
            SSL_CTX_set_cipher_list(ctx_, "DEFAULT:@SECLEVEL=0") != 1) {
            *error = "legacy TLS: " + ssl_error_text();
            return false;
        }
        SSL_CTX_set_security_level(ctx_, 0);
    }
    SSL_CTX_set_cert_cb(ctx_, &tls_context::choose_certificate, this);
    if (!load_pair(pairs_[0], normal, error))
        return false;
    if (!untrusted.cert.empty() && !load_pair(pairs_[1], untrusted, error))
        return false;
    if (!wrongname.cert.empty() && !load_pair(pairs_[2], wrongname, error))
        return false;
    return true;
}

int tls_context::choose_certificate(SSL* ssl, void* arg) {
    auto* self = static_cast<tls_context*>(arg);
    cert_choice c = self->chooser_ ? self->chooser_() : cert_choice::normal;
    // A choice for which has() is false falls back to the normal pair.
    const pair& p = self->pairs_[self->has(c) ? int(c) : 0];
    // The final 1 lets this pair replace one already set; returning 0 makes the handshake fail.
    return SSL_use_cert_and_key(ssl, p.cert, p.key, p.chain, 1) == 1 ? 1 : 0;
}

} // namespace devsim
