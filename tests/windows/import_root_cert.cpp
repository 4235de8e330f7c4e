// Imports a CA certificate (PEM, one or more blocks, or DER) into the current
// user's ROOT store of the Wine prefix, which has no certutil, and confirms it
// through a fresh handle on the store.
//
//   import_root_cert.exe FILE          import; 0 when every certificate is listed after
//   import_root_cert.exe --check FILE  0 when every certificate is listed, 1 when one is not
// Any other failure (unreadable file, no certificate, store refused) gives 2.
// windows.h first: wincrypt.h builds on its types.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr DWORD encoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

using bytes = std::vector<BYTE>;

struct store_closer {
    void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
using store_handle = std::unique_ptr<void, store_closer>;

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};

bool read_file(const wchar_t* path, bytes& out) {
    std::unique_ptr<FILE, file_closer> f(_wfopen(path, L"rb"));
    if (!f)
        return false;
    BYTE chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0)
        out.insert(out.end(), chunk, chunk + got);
    return std::ferror(f.get()) == 0;
}

bool decode_base64(const char* text, DWORD length, bytes& der) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
        return false;
    der.resize(size);
    return CryptStringToBinaryA(text, length, CRYPT_STRING_BASE64, der.data(), &size, nullptr,
                                nullptr) != FALSE;
}

// Every certificate in the file: each PEM block, or the whole file as DER.
bool certificates_in(const bytes& file, std::vector<bytes>& certs) {
    static const char begin[] = "-----BEGIN CERTIFICATE-----";
    static const char end[] = "-----END CERTIFICATE-----";
    const std::string text(file.begin(), file.end());
    size_t at = text.find(begin);
    if (at == std::string::npos) {
        if (!file.empty())
            certs.push_back(file);
        return !certs.empty();
    }
    while (at != std::string::npos) {
        const size_t body = at + sizeof begin - 1;
        const size_t stop = text.find(end, body);
        if (stop == std::string::npos)
            return false;
        bytes der;
        if (!decode_base64(text.data() + body, DWORD(stop - body), der))
            return false;
        certs.push_back(std::move(der));
        at = text.find(begin, stop);
    }
    return true;
}

store_handle open_root() {
    return store_handle(CertOpenSystemStoreW(0, L"ROOT"));
}

std::wstring subject_of(PCCERT_CONTEXT cert) {
    wchar_t name[256] = L"";
    CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
    return name;
}

// 1 when the certificate is in a freshly opened ROOT store, 0 when not, -1 on failure.
int listed(const bytes& der) {
    store_handle store = open_root();
    if (!store)
        return -1;
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(encoding, der.data(), DWORD(der.size()));
    if (wanted == nullptr)
        return -1;
    PCCERT_CONTEXT found =
        CertFindCertificateInStore(store.get(), encoding, 0, CERT_FIND_EXISTING, wanted, nullptr);
    CertFreeCertificateContext(wanted);
    if (found == nullptr)
        return 0;
    CertFreeCertificateContext(found);
    return 1;
}

bool import(const bytes& der) {
    store_handle store = open_root();
    if (!store) {
        std::fprintf(stderr, "import_root_cert: CertOpenSystemStoreW(ROOT) failed: %lu\n",
                     GetLastError());
        return false;
    }
    PCCERT_CONTEXT added = nullptr;
    if (!CertAddEncodedCertificateToStore(store.get(), encoding, der.data(), DWORD(der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, &added)) {
        std::fprintf(stderr, "import_root_cert: CertAddEncodedCertificateToStore failed: %lu\n",
                     GetLastError());
        return false;
    }
    std::wprintf(L"import_root_cert: imported %ls\n", subject_of(added).c_str());
    CertFreeCertificateContext(added);
    return true;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const bool check_only = argc == 3 && std::wcscmp(argv[1], L"--check") == 0;
    if (argc != 2 && !check_only) {
        std::fprintf(stderr, "usage: import_root_cert [--check] FILE\n");
        return 2;
    }
    const wchar_t* path = argv[argc - 1];
    bytes file;
    std::vector<bytes> certs;
    if (!read_file(path, file) || !certificates_in(file, certs)) {
        std::fwprintf(stderr, L"import_root_cert: no certificate read from %ls\n", path);
        return 2;
    }
    int status = 0;
    for (const bytes& der : certs) {
        if (!check_only && !import(der))
            return 2;
        const int in_store = listed(der);
        if (in_store < 0) {
            std::fprintf(stderr, "import_root_cert: the ROOT store could not be searched\n");
            return 2;
        }
        if (in_store == 0) {
            std::fwprintf(stderr, L"import_root_cert: a certificate of %ls is not in ROOT\n", path);
            status = 1;
        }
    }
    if (check_only && status == 0)
        std::fwprintf(stdout, L"import_root_cert: every certificate of %ls is in ROOT\n", path);
    return status;
}
