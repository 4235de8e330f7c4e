// java.exe for the launcher's tests: no Windows JVM can be had here, so
// this stands in for one. It writes down what the launcher gave it (its
// command line split as the C runtime splits it, the sweep's pacing
// variables, its folder and working folder) to the file named by
// SWL_FAKE_JAVA_RECORD, writes as the library and the tool would (a line
// on its stdout, a trace line on its stderr, the tool's output to the files
// named by -Dswlink.out and -Dswlink.err) and exits with SWL_FAKE_JAVA_EXIT.
// SWL_FAKE_JAVA_HOLD=MS keeps it running that long first, so that a run
// can be watched while it lasts; SWL_FAKE_JAVA_MERGE=1 appends its line to
// the log itself and marks it so, as the tool does when the launcher still
// holds the run's files open.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const std::wstring& w) {
    if (w.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring variable(const wchar_t* name) {
    wchar_t buf[32768];
    const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    return n == 0 || n >= 32768 ? std::wstring() : std::wstring(buf, n);
}

// Hex, so that every character arrives as it was, line ends and all.
std::string hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

void append_to(const std::wstring& path, const char* text) {
    if (path.empty())
        return;
    if (FILE* f = _wfopen(path.c_str(), L"ab")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

} // namespace

int wmain() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::wstring out_file, err_file, log_file, lines_file;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a.rfind(L"-Dswlink.out=", 0) == 0)
            out_file = a.substr(13);
        if (a.rfind(L"-Dswlink.err=", 0) == 0)
            err_file = a.substr(13);
        if (a.rfind(L"-Dswlink.log=", 0) == 0)
            log_file = a.substr(13);
        if (a.rfind(L"-Dswlink.lines=", 0) == 0)
            lines_file = a.substr(15);
    }

    const std::wstring record = variable(L"SWL_FAKE_JAVA_RECORD");
    if (!record.empty()) {
        if (FILE* f = _wfopen(record.c_str(), L"wb")) {
            wchar_t path[MAX_PATH * 4];
            GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
            std::fprintf(f, "program %s\n", hex(utf8(path)).c_str());
            GetCurrentDirectoryW(MAX_PATH * 4, path);
            std::fprintf(f, "cwd %s\n", hex(utf8(path)).c_str());
            std::fprintf(f, "line %s\n", hex(utf8(GetCommandLineW())).c_str());
            for (const wchar_t* name : {L"SWLINK64_SWEEP_WAIT_MS", L"SWLINK64_SWEEP_TRIES"}) {
                wchar_t buf[64];
                if (GetEnvironmentVariableW(name, buf, 64) > 0)
                    std::fprintf(f, "env %s %s\n", utf8(name).c_str(), hex(utf8(buf)).c_str());
            }
            for (int i = 1; i < argc; ++i)
                std::fprintf(f, "arg %s\n", hex(utf8(argv[i])).c_str());
            std::fclose(f);
        }
    }

    // As the library writes: its lines on stdout, libcurl's trace on stderr.
    static const char library_line[] = "library line of the stand-in\n";
    std::fputs(library_line, stdout);
    std::fflush(stdout);
    std::fputs("* libcurl trace of the stand-in\n", stderr);
    std::fflush(stderr);
    // As the tool writes, to the user's streams the launcher named.
    append_to(out_file, "tool output of the stand-in: Gr\xc3\xbc\xc3\x9f\xc3\xa9 \xe2\x82\xac\n");
    append_to(err_file, "tool error of the stand-in\n");

    if (variable(L"SWL_FAKE_JAVA_MERGE") == L"1" && !lines_file.empty()) {
        append_to(log_file, library_line);
        append_to(lines_file + L".merged", "");
    }

    if (const std::wstring hold = variable(L"SWL_FAKE_JAVA_HOLD"); !hold.empty())
        Sleep(DWORD(std::wcstoul(hold.c_str(), nullptr, 10)));
    const std::wstring code = variable(L"SWL_FAKE_JAVA_EXIT");
    return code.empty() ? 0 : int(std::wcstol(code.c_str(), nullptr, 10));
}
