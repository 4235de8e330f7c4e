// java.exe for the launcher's tests: no Windows JVM can be had here, so
// this stands in for one. It does what the tool's LauncherChannel does
// first: opens the pipe named by -Dswlink.launcher as a JVM opens a file
// "rw", and asks for its properties and arguments. It writes down what the
// launcher gave it (its command line, the properties and arguments from the
// channel, the sweep's pacing variables, its folder and working folder) to
// the file named by SWL_FAKE_JAVA_RECORD, writes as the library and the
// tool would (a line on its stdout, a trace line on its stderr, the tool's
// output to the pipes or files named by swlink.out and swlink.err, opened
// and appended to as a JVM does) and exits with SWL_FAKE_JAVA_EXIT.
//
//   SWL_FAKE_JAVA_HOLD=MS      keeps running that long first
//   SWL_FAKE_JAVA_MERGE=1      appends its line to the log itself and marks
//                              it so, as the tool does while the launcher
//                              still holds the run's files open
//   SWL_FAKE_JAVA_PROGRESS=N   draws N live counts on stderr, 300 ms apart,
//                              as the sweep does on a console
//   SWL_FAKE_JAVA_ASK=1        asks "password: " through the channel and
//                              records the answer
//   SWL_FAKE_JAVA_CONFIRM=1    asks "Start? [y/N] " with echo (confirm) and
//                              says the answer
//   SWL_FAKE_JAVA_PIN=ADDRESS  pins ADDRESS in the ARP table (IP Helper)
//
// As a JVM does, it exits 130 on Ctrl-C and 143 when the console closes,
// after its exit hook, which removes the pin it made.
#include <windows.h>

#include <iphlpapi.h>
#include <shellapi.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "utf16_text.h"

namespace {

using swl_test::utf8;
using swl_test::wide;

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

std::string unhex(const std::string& h) {
    if (h == "-")
        return {};
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        s += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

std::wstring g_record;

void record(const std::string& line) {
    if (g_record.empty())
        return;
    if (FILE* f = _wfopen(g_record.c_str(), L"ab")) {
        std::fputs((line + "\n").c_str(), f);
        std::fclose(f);
    }
}

// As a JVM opens a FileOutputStream for appending: GENERIC_WRITE, OPEN_ALWAYS,
// and every write at the end (an offset of all ones), which a pipe ignores.
HANDLE open_as_jvm(const std::wstring& path, DWORD access) {
    if (path.empty())
        return INVALID_HANDLE_VALUE;
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void append_as_jvm(HANDLE h, const std::string& text) {
    if (h == INVALID_HANDLE_VALUE)
        return;
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFF;
    at.OffsetHigh = 0xFFFFFFFF;
    DWORD n = 0;
    WriteFile(h, text.data(), DWORD(text.size()), &n, &at);
}

void append_to(const std::wstring& path, const std::string& text) {
    HANDLE h = open_as_jvm(path, GENERIC_WRITE);
    append_as_jvm(h, text);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
}

// The launcher's channel, one request a line (launcher/windows/channel.cpp).
HANDLE g_channel = INVALID_HANDLE_VALUE;

bool request(const std::string& line, std::vector<std::string>& answer) {
    answer.clear();
    DWORD n = 0;
    const std::string sent = line + "\n";
    if (g_channel == INVALID_HANDLE_VALUE ||
        !WriteFile(g_channel, sent.data(), DWORD(sent.size()), &n, nullptr))
        return false;
    std::string got;
    char c = 0;
    while (ReadFile(g_channel, &c, 1, &n, nullptr) && n == 1 && c != '\n')
        got += c;
    if (got.rfind("ok", 0) != 0)
        return false;
    size_t at = 2;
    while (at < got.size()) {
        const size_t end = got.find(' ', at + 1);
        answer.push_back(
            unhex(got.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1)));
        at = end == std::string::npos ? got.size() : end;
    }
    return true;
}

std::map<std::string, std::string> g_props;
HANDLE g_err = INVALID_HANDLE_VALUE;
std::string g_pinned;
MIB_IPNETROW g_pin{};

BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    // As the tool's exit hook: the run's own pin goes, then the JVM exits.
    if (!g_pinned.empty()) {
        const DWORD rc = DeleteIpNetEntry(&g_pin);
        record("unpin " + std::to_string(rc));
        append_as_jvm(g_err, "swlink: stopped: the pin of " + g_pinned + " is cleared\n");
    }
    ExitProcess(event == CTRL_C_EVENT ? 130 : 143);
}

void pin(const std::string& address) {
    in_addr a{};
    inet_pton(AF_INET, address.c_str(), &a);
    DWORD index = 0;
    GetBestInterface(a.s_addr, &index);
    g_pin.dwIndex = index;
    g_pin.dwPhysAddrLen = 6;
    const BYTE mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x09};
    std::memcpy(g_pin.bPhysAddr, mac, 6);
    g_pin.dwAddr = a.s_addr;
    g_pin.dwType = MIB_IPNET_TYPE_STATIC;
    g_pinned = address;
    record("pin " + std::to_string(CreateIpNetEntry(&g_pin)));
}

} // namespace

int wmain() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> jvm_args, tool_args;
    std::wstring channel_name;
    bool after_main = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a.rfind(L"-Dswlink.launcher=", 0) == 0)
            channel_name = a.substr(18);
        if (after_main)
            tool_args.push_back(utf8(a));
        else
            jvm_args.push_back(utf8(a));
        if (a == L"com.vorn.swlink.Swlink")
            after_main = true;
    }
    if (!channel_name.empty()) {
        g_channel = open_as_jvm(channel_name, GENERIC_READ | GENERIC_WRITE);
        std::vector<std::string> props;
        request("props", props);
        for (size_t i = 0; i + 1 < props.size(); i += 2)
            g_props[props[i]] = props[i + 1];
        request("args", tool_args);
    }

    g_record = variable(L"SWL_FAKE_JAVA_RECORD");
    if (!g_record.empty()) {
        DeleteFileW(g_record.c_str());
        wchar_t path[MAX_PATH * 4];
        GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
        record("program " + hex(utf8(path)));
        record("pid " + std::to_string(GetCurrentProcessId()));
        GetCurrentDirectoryW(MAX_PATH * 4, path);
        record("cwd " + hex(utf8(path)));
        record("line " + hex(utf8(GetCommandLineW())));
        for (const wchar_t* name : {L"SWLINK64_SWEEP_WAIT_MS", L"SWLINK64_SWEEP_TRIES", L"SWLINK64_SEARCH_PROBES"}) {
            const std::wstring v = variable(name);
            if (!v.empty())
                record("env " + utf8(name) + " " + hex(utf8(v)));
        }
        for (const std::string& a : jvm_args)
            record("jvm " + hex(a));
        for (const auto& [k, v] : g_props)
            record("prop " + hex(k) + " " + hex(v));
        record(channel_name.empty()                ? "channel none"
               : g_channel == INVALID_HANDLE_VALUE ? "channel refused"
                                                   : "channel open");
        for (const std::string& a : tool_args)
            record("arg " + hex(a));
    }

    // As the library writes: its lines on stdout, libcurl's trace on stderr.
    static const char library_line[] = "library line of the stand-in\n";
    std::fputs(library_line, stdout);
    std::fflush(stdout);
    std::fputs("* libcurl trace of the stand-in\n", stderr);
    std::fflush(stderr);
    // As the tool writes, to the user's streams the launcher named.
    HANDLE out = open_as_jvm(wide(g_props["swlink.out"]), GENERIC_WRITE);
    g_err = open_as_jvm(wide(g_props["swlink.err"]), GENERIC_WRITE);
    append_as_jvm(out, "tool output of the stand-in: Gr\xc3\xbc\xc3\x9f\xc3\xa9 \xe2\x82\xac\n");
    append_as_jvm(g_err, "tool error of the stand-in\n");

    const std::wstring log_file = wide(g_props["swlink.log"]);
    const std::wstring lines_file = wide(g_props["swlink.lines"]);
    if (variable(L"SWL_FAKE_JAVA_MERGE") == L"1" && !lines_file.empty()) {
        append_to(log_file, library_line);
        append_to(lines_file + L".merged", "");
    }
    if (const std::wstring n = variable(L"SWL_FAKE_JAVA_PROGRESS"); !n.empty()) {
        const unsigned long total = std::wcstoul(n.c_str(), nullptr, 10);
        for (unsigned long k = 1; k <= total; ++k) {
            append_as_jvm(g_err, "\r\033[Kswept " + std::to_string(k) + "/" +
                                     std::to_string(total) +
                                     (g_props["swlink.tty_err"] == "1" ? "" : "\n"));
            Sleep(300);
        }
        append_as_jvm(g_err, "\r\033[K");
        append_as_jvm(out, "sweep done: " + std::to_string(total) + " addresses\n");
    }
    if (variable(L"SWL_FAKE_JAVA_ASK") == L"1") {
        std::vector<std::string> answer;
        const bool ok = request("ask " + hex("password: "), answer);
        record(ok && answer.size() == 1 ? "secret " + hex(answer[0]) : "secret none");
        append_as_jvm(out, ok && answer.size() == 1
                               ? "asked: " + std::to_string(answer[0].size()) + " bytes\n"
                               : "asked: no answer\n");
    }
    if (variable(L"SWL_FAKE_JAVA_CONFIRM") == L"1") {
        std::vector<std::string> answer;
        const bool ok = request("confirm " + hex("Start? [y/N] "), answer);
        append_as_jvm(out, ok && answer.size() == 1 ? "confirmed: " + answer[0] + "\n"
                                                    : "confirmed: no answer\n");
    }
    if (const std::wstring address = variable(L"SWL_FAKE_JAVA_PIN"); !address.empty()) {
        pin(utf8(address));
        append_as_jvm(out, "pinned " + utf8(address) + "; waiting\n");
    }

    if (const std::wstring hold = variable(L"SWL_FAKE_JAVA_HOLD"); !hold.empty())
        Sleep(DWORD(std::wcstoul(hold.c_str(), nullptr, 10)));
    const std::wstring code = variable(L"SWL_FAKE_JAVA_EXIT");
    return code.empty() ? 0 : int(std::wcstol(code.c_str(), nullptr, 10));
}
