// The certificate authorities that every device certificate is verified
// against: the platform's store, loaded once per process. It is trust
// configuration, not connection state, so sharing it keeps every connection
// fresh while sparing each handshake a reload of the whole bundle.
#pragma once

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <mutex>
#include <string>

namespace swl {

// Keeps the first store a build gives; a failed build keeps nothing, so the
// next call builds again. One thread builds while the others wait; a kept
// store is then read without the lock. The store is never freed.
class trust_store_slot {
  public:
    using builder = X509_STORE* (*)();
    X509_STORE* get(builder build);

  private:
    std::atomic<X509_STORE*> store_{nullptr};
    std::mutex building_;
};

// The optional trust file: $SWLINK64_CA_FILE (named is then set), else the
// per-user "ca.pem"; empty when there is no place for it.
std::string trust_file_path(bool& named);

// Built from the system's authorities (add_system_certificates) and the
// trust file on the first use that succeeds, and kept until the process
// ends; nullptr when it could not be built now. A trust file that fails its
// checks is logged and left out.
X509_STORE* platform_trust_store();

// CURLOPT_SSL_CTX_FUNCTION: puts the shared store into the handle's TLS
// context with a reference of its own, so the handle's clean-up never
// frees it; where the system keeps intermediates apart from what it trusts
// (Windows' CA store), the context's chain check is also offered them.
CURLcode install_trust_store(CURL* handle, void* ssl_ctx, void* unused);

} // namespace swl
