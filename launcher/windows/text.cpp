#include "launcher.h"

namespace swl_launcher {

std::string utf8(const std::wstring& w) {
    if (w.empty())
        return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring wide(const std::string& s) {
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool unhex(const std::string& text, std::string& bytes) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes += char(hi * 16 + lo);
    }
    return true;
}

std::wstring environment(const wchar_t* name, bool* set) {
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(name, value.data(), DWORD(value.size()));
        if (n == 0) {
            if (set != nullptr)
                *set = GetLastError() != ERROR_ENVVAR_NOT_FOUND;
            return {};
        }
        if (n < value.size()) {
            value.resize(n);
            if (set != nullptr)
                *set = true;
            return value;
        }
        value.resize(n);
    }
}

bool is_file(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void say(const std::wstring& line) {
    const std::wstring text = L"swlink: " + line + L"\r\n";
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0, n = 0;
    if (GetConsoleMode(err, &mode)) {
        WriteConsoleW(err, text.data(), DWORD(text.size()), &n, nullptr);
    } else {
        const std::string bytes = utf8(text);
        WriteFile(err, bytes.data(), DWORD(bytes.size()), &n, nullptr);
    }
}

} // namespace swl_launcher
