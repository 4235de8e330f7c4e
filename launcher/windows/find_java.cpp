// Which java.exe runs the tool: JAVA_HOME's, else the first on PATH, else
// the one that a JDK or JRE installer recorded in the registry. A JAVA_HOME
// without bin\java.exe is an error rather than a reason to run another Java.
#include "launcher.h"

namespace swl_launcher {
namespace {

std::wstring unquoted(std::wstring s) {
    std::wstring out;
    for (wchar_t c : s)
        if (c != L'"')
            out += c;
    while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/'))
        out.pop_back();
    return out;
}

std::wstring full_path(const std::wstring& p) {
    const DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return p;
    std::wstring out(n, L'\0');
    const DWORD m = GetFullPathNameW(p.c_str(), n, out.data(), nullptr);
    out.resize(m < n ? m : 0);
    return out.empty() ? p : out;
}

std::wstring on_path() {
    const std::wstring path = environment(L"PATH");
    size_t from = 0;
    while (from <= path.size()) {
        size_t end = path.find(L';', from);
        if (end == std::wstring::npos)
            end = path.size();
        const std::wstring dir = unquoted(path.substr(from, end - from));
        from = end + 1;
        if (dir.empty())
            continue;
        const std::wstring java = dir + L"\\java.exe";
        if (is_file(java))
            return full_path(java);
    }
    return {};
}

// A REG_SZ value, or a REG_EXPAND_SZ one expanded.
std::wstring registry_text(HKEY root, const std::wstring& key, const wchar_t* value) {
    wchar_t buf[4096];
    DWORD size = sizeof buf - sizeof(wchar_t);
    if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
        return {};
    buf[size / sizeof(wchar_t) < 4096 ? size / sizeof(wchar_t) : 4095] = L'\0';
    return buf;
}

// Version names compared part by part as numbers: 21.0.2 > 17.0.10 > 1.8.
std::vector<unsigned long> version_parts(const std::wstring& v) {
    std::vector<unsigned long> parts;
    unsigned long n = 0;
    bool digits = false;
    for (wchar_t c : v) {
        if (c >= L'0' && c <= L'9' && n < 100000000UL) {
            n = n * 10 + unsigned(c - L'0');
            digits = true;
            continue;
        }
        if (digits)
            parts.push_back(n);
        n = 0;
        digits = false;
    }
    if (digits)
        parts.push_back(n);
    return parts;
}

bool newer(const std::wstring& a, const std::wstring& b) {
    return version_parts(a) > version_parts(b);
}

// KEY\CurrentVersion names the subkey whose JavaHome is the home; without
// it, or when that home has no java.exe, the newest version that has one.
std::wstring recorded_under(HKEY root, const std::wstring& key) {
    const std::wstring current = registry_text(root, key, L"CurrentVersion");
    if (!current.empty()) {
        const std::wstring home = unquoted(registry_text(root, key + L"\\" + current, L"JavaHome"));
        if (!home.empty() && is_file(home + L"\\bin\\java.exe"))
            return home + L"\\bin\\java.exe";
    }
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return {};
    std::wstring best_version, best;
    for (DWORD i = 0; i < 1024; ++i) {
        wchar_t name[256];
        DWORD len = 256;
        if (RegEnumKeyExW(k, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const std::wstring home = unquoted(registry_text(root, key + L"\\" + name, L"JavaHome"));
        if (home.empty() || !is_file(home + L"\\bin\\java.exe"))
            continue;
        if (best.empty() || newer(name, best_version)) {
            best_version = name;
            best = home + L"\\bin\\java.exe";
        }
    }
    RegCloseKey(k);
    return best;
}

std::wstring in_registry() {
    static const wchar_t* const keys[] = {
        L"SOFTWARE\\JavaSoft\\JDK", L"SOFTWARE\\JavaSoft\\Java Development Kit",
        L"SOFTWARE\\JavaSoft\\JRE", L"SOFTWARE\\JavaSoft\\Java Runtime Environment"};
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        for (const wchar_t* key : keys)
            if (std::wstring java = recorded_under(root, key); !java.empty())
                return java;
    return {};
}

} // namespace

std::wstring find_java(std::wstring& error) {
    bool home_set = false;
    const std::wstring home_value = environment(L"JAVA_HOME", &home_set);
    if (home_set) {
        const std::wstring home = unquoted(home_value);
        const std::wstring java = home + L"\\bin\\java.exe";
        if (!home.empty() && is_file(java))
            return java;
        error = L"JAVA_HOME is \"" + home +
                L"\", which has no bin\\java.exe; set it to a Java installation's folder";
        return {};
    }
    if (std::wstring java = on_path(); !java.empty())
        return java;
    if (std::wstring java = in_registry(); !java.empty())
        return java;
    error =
        L"no Java: java.exe is not on PATH and no Java installation is recorded in the registry; "
        L"set JAVA_HOME to a Java installation's folder";
    return {};
}

} // namespace swl_launcher
