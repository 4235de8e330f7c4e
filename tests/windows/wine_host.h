// What the Windows tests need to know of the system they run on, and the
// library lines and site table that several of them read.
#pragma once

#include <windows.h>

#include <io.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace swl_test {

// Wine's ntdll names its version; Windows has no such export.
inline bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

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

// The address of device `wanted` (1-based) in devices.tsv.
inline std::string device_ip(const std::string& wanted) {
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

} // namespace swl_test
