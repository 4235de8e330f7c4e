// The device's TLS side: one server context holding up to three certificates
// (the good one, an untrusted one and one naming another host). Each
// connection is given its certificate while its handshake runs, since the
// clients send no server name for an address.
#pragma once

#include <functional>
#include <string>

#include <openssl/ssl.h>

namespace devsim {

enum class cert_choice : int { normal = 0, untrusted = 1, wrongname = 2 };

struct cert_files {
    std::string cert, key;
};

class tls_context {
  public:
    tls_context() = default;
    ~tls_context();
    tls_context(const tls_context&) = delete;
    tls_context& operator=(const tls_context&) = delete;

    // The normal pair is required; the others may be empty.
    // legacy_version 0 serves TLS 1.2 or later; another version serves that
    // one alone at security level 0, as the firmware of old switches does.
    bool load(const cert_files& normal, const cert_files& untrusted, const cert_files& wrongname,
              int legacy_version, std::string* error);
    bool has(cert_choice c) const { return pairs_[int(c)].cert != nullptr; }
    // Asked once per handshake, when the client's hello has arrived (so a
    // bare TCP probe asks nothing); the normal certificate stands in for one
    // that was not loaded.
    void set_chooser(std::function<cert_choice()> chooser) { chooser_ = std::move(chooser); }
    SSL* new_connection() const { return SSL_new(ctx_); }

  private:
    struct pair {
        X509* cert = nullptr;
        STACK_OF(X509) * chain = nullptr;
        EVP_PKEY* key = nullptr;
    };
    static int choose_certificate(SSL* ssl, void* arg);
    bool load_pair(pair& p, const cert_files& files, std::string* error);

    std::function<cert_choice()> chooser_;
    SSL_CTX* ctx_ = nullptr;
    pair pairs_[3];
};

} // namespace devsim
