// HTTPS to the site's devices with trust from the Windows ROOT store (run in
// the site with --no-ca, so the host's bundle, from which Wine fills ROOT,
// lacks the site's CA). The store is built once per process, so each phase
// runs in a child process of this program: before the CA is imported into
// ROOT, after it, and against device 6, whose certificate names another host
// (the site's fault all:cert=wrongname). A chain made here, served by a TLS
// server of this program on loopback, shows that the CA store's
// intermediates help build a chain to ROOT but are never anchors themselves.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/process_slots.h"
#include "transport/session.h"
#include "wine_host.h"

namespace swl {
namespace {

using swl_test::device_ip;
using swl_test::env;
using swl_test::stdout_capture;

struct handshake {
    int status;
    std::string log;
};

handshake handshake_with(const std::string& ip, int port) {
    url_scheme.store("https");
    session_id id{};
    stdout_capture capture;
    const int rc = get_session_id(id, ip.c_str(), port, 5);
    return {rc, capture.finish()};
}

int site_port() {
    return std::atoi(env("SWL_SITE_PORT").c_str());
}

// The phase a child runs: SWL_TRUST_PHASE=<ip>:<port>:<expected status or any>.
int run_phase(const std::string& phase) {
    const size_t first = phase.find(':');
    const size_t last = phase.rfind(':');
    const handshake h = handshake_with(phase.substr(0, first), std::atoi(phase.c_str() + first + 1));
    std::printf("status %d\n%s", h.status, h.log.c_str());
    const std::string expected = phase.substr(last + 1);
    return expected == "any" || h.status == std::atoi(expected.c_str()) ? 0 : 1;
}

// This program again, with the phase in its environment; its exit code, and
// its output in `out`.
int child(const std::string& ip, int port, const std::string& expected, std::string& out) {
    const std::string phase = ip + ":" + std::to_string(port) + ":" + expected;
    SetEnvironmentVariableA("SWL_TRUST_PHASE", phase.c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end, write_end;
    CreatePipe(&read_end, &write_end, &inherit, 0);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring line = L"\"" + std::wstring(self) + L"\"";
    const BOOL started = CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(write_end);
    SetEnvironmentVariableA("SWL_TRUST_PHASE", nullptr);
    if (!started) {
        CloseHandle(read_end);
        return -1;
    }
    char buf[512];
    DWORD n = 0;
    while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0)
        out.append(buf, n);
    CloseHandle(read_end);
    std::erase(out, '\r'); // the child's text-mode line ends
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return static_cast<int>(code);
}

int child(const std::string& ip, int expected, std::string& out) {
    return child(ip, site_port(), std::to_string(expected), out);
}

// The CA's PEM file into the ROOT system store, as an administrator would.
bool import_into_root(const std::string& pem_path) {
    std::ifstream in(pem_path, std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
        return false;
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
        return false;
    HCERTSTORE root = CertOpenSystemStoreW(0, L"ROOT");
    if (!root)
        return false;
    const BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(root, 0);
    return added != FALSE;
}

TEST(RootStoreTrust, DeviceTrustedOnlyOnceItsCaIsInRoot) {
    if (env("SWL_SITE_NAME").empty())
        GTEST_SKIP() << "not inside a simulated site";
    const std::string device = device_ip("1");
    const std::string wrong_name = device_ip("6");
    ASSERT_FALSE(device.empty());
    ASSERT_FALSE(wrong_name.empty());

    std::string out;
    EXPECT_EQ(child(device, -1, out), 0) << out;
    EXPECT_NE(out.find("curl error 60\n"), std::string::npos) << out;

    ASSERT_TRUE(import_into_root(env("SWL_SITE_CA")));
    out.clear();
    EXPECT_EQ(child(device, 0, out), 0) << out;
    out.clear();
    EXPECT_EQ(child(wrong_name, -1, out), 0) << "a certificate for another name: " << out;
    EXPECT_NE(out.find("curl error 60\n"), std::string::npos) << out;
}

struct pkey_freer {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct x509_freer {
    void operator()(X509* c) const { X509_free(c); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_freer>;
using x509_ptr = std::unique_ptr<X509, x509_freer>;

// A certificate for `cn` on `key`, signed by `issuer` (itself when null): an
// authority, or a server leaf for 127.0.0.1.
x509_ptr make_cert(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, bool authority) {
    static long serial = 1;
    x509_ptr cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, signer, cert.get(), nullptr, nullptr, 0);
    const std::vector<std::pair<int, const char*>> extensions =
        authority ? std::vector<std::pair<int, const char*>>{{NID_basic_constraints, "critical,CA:TRUE"},
                                                             {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                                             {NID_subject_key_identifier, "hash"},
                                                             {NID_authority_key_identifier, "keyid"}}
                  : std::vector<std::pair<int, const char*>>{{NID_basic_constraints, "critical,CA:FALSE"},
                                                             {NID_key_usage, "critical,digitalSignature"},
                                                             {NID_ext_key_usage, "serverAuth"},
                                                             {NID_subject_alt_name, "IP:127.0.0.1"},
                                                             {NID_subject_key_identifier, "hash"},
                                                             {NID_authority_key_identifier, "keyid"}};
    for (const auto& [nid, value] : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        EXPECT_NE(ext, nullptr) << value;
        if (ext != nullptr) {
            X509_add_ext(cert.get(), ext, -1);
            X509_EXTENSION_free(ext);
        }
    }
    EXPECT_GT(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()), 0);
    return cert;
}

// The certificate into a system store of the prefix (ROOT or CA).
bool import_into(const wchar_t* store_name, X509* cert) {
    unsigned char* der = nullptr;
    const int size = i2d_X509(cert, &der);
    if (size <= 0)
        return false;
    HCERTSTORE store = CertOpenSystemStoreW(0, store_name);
    const BOOL added = store != nullptr && CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, DWORD(size),
                                                                            CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (store != nullptr)
        CertCloseStore(store, 0);
    OPENSSL_free(der);
    return added != FALSE;
}

// A TLS server on 127.0.0.1 that presents one certificate and no chain, and
// counts the handshakes that the client completed (a client that refuses
// the certificate aborts the handshake).
class leaf_only_server {
  public:
    leaf_only_server(X509* leaf, EVP_PKEY* key) {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        ctx_ = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx_, leaf);
        SSL_CTX_use_PrivateKey(ctx_, key);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~leaf_only_server() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        closesocket(listener_);
        SSL_CTX_free(ctx_);
        WSACleanup();
    }
    int port() const { return port_; }
    int completed() const { return completed_; }

  private:
    void serve() {
        while (!stop_) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(listener_, &ready);
            timeval wait{0, 200000};
            if (select(0, &ready, nullptr, nullptr, &wait) != 1)
                continue;
            SOCKET s = accept(listener_, nullptr, nullptr);
            if (s == INVALID_SOCKET)
                continue;
            DWORD bound_ms = 10000;
            setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&bound_ms), sizeof bound_ms);
            SSL* ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, int(s));
            if (SSL_accept(ssl) == 1) {
                ++completed_;
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            closesocket(s);
        }
    }

    SSL_CTX* ctx_ = nullptr;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> completed_{0};
    std::thread thread_;
};

// The CA store holds intermediates: with partial chains on, one there must
// not make a leaf it issued trusted while its root is absent, and with the
// root in ROOT it completes the chain the device did not send.
TEST(RootStoreTrust, CaStoreIntermediatesHelpButAreNoAnchors) {
    pkey_ptr root_key(EVP_EC_gen("P-256")), middle_key(EVP_EC_gen("P-256")), leaf_key(EVP_EC_gen("P-256"));
    ASSERT_TRUE(root_key && middle_key && leaf_key);
    const std::string tag = std::to_string(GetCurrentProcessId());
    const x509_ptr root = make_cert(("swl chain root " + tag).c_str(), root_key.get(), nullptr, nullptr, true);
    const x509_ptr middle =
        make_cert(("swl chain intermediate " + tag).c_str(), middle_key.get(), root.get(), root_key.get(), true);
    const x509_ptr leaf = make_cert("127.0.0.1", leaf_key.get(), middle.get(), middle_key.get(), false);
    leaf_only_server server(leaf.get(), leaf_key.get());
    ASSERT_NE(server.port(), 0);

    ASSERT_TRUE(import_into(L"CA", middle.get()));
    std::string out;
    EXPECT_EQ(child("127.0.0.1", server.port(), "-1", out), 0) << out;
    EXPECT_NE(out.find("curl error 60\n"), std::string::npos) << "the intermediate alone was taken as an anchor: "
                                                                << out;
    EXPECT_EQ(server.completed(), 0);

    ASSERT_TRUE(import_into(L"ROOT", root.get()));
    out.clear();
    EXPECT_EQ(child("127.0.0.1", server.port(), "any", out), 0) << out;
    EXPECT_EQ(out.find("curl error 60\n"), std::string::npos) << out;
    EXPECT_EQ(server.completed(), 1) << "leaf <- intermediate (CA) <- root (ROOT) did not verify: " << out;
}

} // namespace
} // namespace swl

int main(int argc, char** argv) {
    const std::string phase = swl_test::env("SWL_TRUST_PHASE");
    if (!phase.empty())
        return swl::run_phase(phase);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
