// HTTPS to the site's devices with trust from the Windows ROOT store (run in
// the site with --no-ca, so the host's bundle, from which Wine fills ROOT,
// lacks the site's CA). The store is built once per process, so each phase
// runs in a child process of this program: before the CA is imported into
// ROOT, after it, and against device 6, whose certificate names another host
// (the site's fault all:cert=wrongname).
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/process_slots.h"
#include "transport/session.h"
#include "wine_host.h"

namespace swl {
namespace {

using swl_test::env;

// The library's diagnostic lines of one call, from its standard output, a
// text stream whose line ends the C runtime writes as CR LF; read back as LF.
class stdout_capture {
  public:
    stdout_capture() {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = _dup(_fileno(stdout));
        _dup2(_fileno(file_), _fileno(stdout));
    }
    std::string finish() {
        std::fflush(stdout);
        _dup2(saved_, _fileno(stdout));
        _close(saved_);
        std::rewind(file_);
        std::string text;
        char buf[512];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;)
            text.append(buf, n);
        std::fclose(file_);
        for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
            text.erase(at, 1);
        return text;
    }

  private:
    FILE* file_;
    int saved_;
};

struct handshake {
    int status;
    std::string log;
};

handshake handshake_with(const std::string& ip) {
    url_scheme.store("https");
    session_id id{};
    stdout_capture capture;
    const int rc = get_session_id(id, ip.c_str(), std::atoi(env("SWL_SITE_PORT").c_str()), 5);
    return {rc, capture.finish()};
}

// The address of device `wanted` (1-based) in devices.tsv.
std::string device_ip(const std::string& wanted) {
    std::ifstream in(env("SWL_SITE_DEVICES_TSV"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') {
            std::istringstream row(line);
            std::string index, ns, ip;
            row >> index >> ns >> ip;
            if (index == wanted)
                return ip;
        }
    return "";
}

// The phase a child runs: SWL_TRUST_PHASE=<ip>:<expected status>.
int run_phase(const std::string& phase) {
    const size_t colon = phase.rfind(':');
    const handshake h = handshake_with(phase.substr(0, colon));
    std::printf("status %d\n%s", h.status, h.log.c_str());
    return h.status == std::atoi(phase.c_str() + colon + 1) ? 0 : 1;
}

// This program again, with the phase in its environment; its exit code, and
// its output in `out`.
int child(const std::string& ip, int expected, std::string& out) {
    const std::string phase = ip + ":" + std::to_string(expected);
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

} // namespace
} // namespace swl

int main(int argc, char** argv) {
    const std::string phase = swl_test::env("SWL_TRUST_PHASE");
    if (!phase.empty())
        return swl::run_phase(phase);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
