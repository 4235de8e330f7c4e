// sweep --timeout MS / --retries N: fping's -t and -r. The library reads
// its pacing from the environment at each sweep's start, and a JVM cannot
// set its own, so they are put in the JVM's environment here: the wait as
// given, tries = N + 1. This is the only option the launcher reads; the
// tool checks the ranges and that the two agree. The top-level options
// before the command take no value. discover --probes N goes the same way,
// as SWLINK64_SEARCH_PROBES. The same rules as the Linux launcher's.
#include "launcher.h"

namespace swl_launcher {
namespace {

// 1 to 6 decimal digits, leading zeros allowed.
bool number(const std::wstring& s, unsigned long& value) {
    if (s.empty() || s.size() > 6)
        return false;
    value = 0;
    for (wchar_t c : s) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + unsigned(c - L'0');
    }
    return true;
}

void put(const wchar_t* name, const std::wstring& text, unsigned long add) {
    unsigned long v = 0;
    if (number(text, v))
        SetEnvironmentVariableW(name, std::to_wstring(v + add).c_str());
}

bool starts(const std::wstring& s, const wchar_t* prefix) {
    return s.rfind(prefix, 0) == 0;
}

} // namespace

void export_sweep_pacing(const std::vector<std::wstring>& args) {
    static const wchar_t wait[] = L"SWLINK64_SWEEP_WAIT_MS";
    static const wchar_t tries[] = L"SWLINK64_SWEEP_TRIES";
    static const wchar_t probes[] = L"SWLINK64_SEARCH_PROBES";
    bool command = false;
    bool discover = false;
    std::wstring prev;
    for (const std::wstring& arg : args) {
        if (!command) {
            if (arg == L"--")
                return;
            if (starts(arg, L"-"))
                continue;
            if (arg != L"sweep" && arg != L"discover")
                return;
            command = true;
            discover = arg == L"discover";
            continue;
        }
        if (discover) {
            if (arg == L"--")
                return;
            if (prev == L"--probes")
                put(probes, arg, 0);
            else if (starts(arg, L"--probes="))
                put(probes, arg.substr(9), 0);
            prev = arg;
            continue;
        }
        if (prev == L"-t" || prev == L"--timeout")
            put(wait, arg, 0);
        if (prev == L"-r" || prev == L"--retries")
            put(tries, arg, 1);
        if (arg == L"--")
            return;
        if (starts(arg, L"--timeout="))
            put(wait, arg.substr(10), 0);
        else if (starts(arg, L"--retries="))
            put(tries, arg.substr(10), 1);
        else if (starts(arg, L"-t="))
            put(wait, arg.substr(3), 0);
        else if (starts(arg, L"-r="))
            put(tries, arg.substr(3), 1);
        else if (starts(arg, L"-t") && arg.size() > 2 && arg[2] >= L'0' && arg[2] <= L'9')
            put(wait, arg.substr(2), 0);
        else if (starts(arg, L"-r") && arg.size() > 2 && arg[2] >= L'0' && arg[2] <= L'9')
            put(tries, arg.substr(2), 1);
        prev = arg;
    }
}

} // namespace swl_launcher
