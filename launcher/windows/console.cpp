// The user's side: the tool's output relayed to the launcher's own stdout
// and stderr as it comes (UTF-16 to a console, so text shows whatever the
// code page; bytes as the tool wrote them, UTF-8, to a file or pipe), and
// the password prompt read from the console itself (CONIN$, as /dev/tty on
// Linux), with echo off and the input mode put back on every way out.
#include "launcher.h"

namespace swl_launcher {
namespace {

std::atomic<bool> g_input_changed{false};
std::atomic<DWORD> g_input_mode{0};
std::atomic<bool> g_error_changed{false};
std::atomic<DWORD> g_error_mode{0};

bool console_handle(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// How many bytes at the end of `s` begin a UTF-8 sequence that is not complete yet.
size_t incomplete_tail(const std::string& s) {
    for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
        const unsigned char c = static_cast<unsigned char>(s[s.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        const size_t need = (c & 0xE0) == 0xC0   ? 2
                            : (c & 0xF0) == 0xE0 ? 3
                            : (c & 0xF8) == 0xF0 ? 4
                                                 : 1;
        return need > back ? back : 0;
    }
    return 0;
}

void write_out(const output_target& to, std::string& pending, bool last) {
    DWORD n = 0;
    if (!to.console) {
        if (!pending.empty())
            WriteFile(to.handle, pending.data(), DWORD(pending.size()), &n, nullptr);
        pending.clear();
        return;
    }
    const size_t keep = last ? 0 : incomplete_tail(pending);
    const std::wstring text = wide(pending.substr(0, pending.size() - keep));
    for (size_t at = 0; at < text.size();) {
        const DWORD part = DWORD(std::min<size_t>(text.size() - at, 8192));
        if (!WriteConsoleW(to.handle, text.data() + at, part, &n, nullptr) || n == 0)
            break;
        at += n;
    }
    pending.erase(0, pending.size() - keep);
}

} // namespace

output_target stdout_target() {
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    return {h, console_handle(h)};
}

output_target stderr_target(bool& vt) {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    output_target t{h, console_handle(h)};
    vt = false;
    DWORD mode = 0;
    if (t.console && GetConsoleMode(h, &mode)) {
        // The tool draws its live line with "\r" and an erase-line sequence.
        vt = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
        if (!vt && SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
            g_error_mode = mode;
            g_error_changed = true;
            vt = true;
        }
    }
    return t;
}

void relay(HANDLE pipe, HANDLE process, output_target to) {
    if (!wait_for_client(pipe, process))
        return;
    owned_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::string pending;
    char buf[16384];
    for (;;) {
        OVERLAPPED ov{};
        ov.hEvent = event.get();
        ResetEvent(event.get());
        DWORD n = 0;
        if (!ReadFile(pipe, buf, sizeof buf, nullptr, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING)
                break; // the JVM closed its end
            HANDLE both[2] = {event.get(), process};
            // A JVM that ended has closed its end: what it wrote is read at
            // once. Something it passed the pipe to is not waited for long.
            if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0 &&
                WaitForSingleObject(event.get(), 2000) != WAIT_OBJECT_0)
                CancelIoEx(pipe, &ov);
        }
        if (!GetOverlappedResult(pipe, &ov, &n, TRUE) || n == 0)
            break;
        pending.append(buf, n);
        write_out(to, pending, false);
    }
    write_out(to, pending, true);
}

bool console_input_available() {
    owned_handle in(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
    return in && console_handle(in.get());
}

bool ask_console(const std::wstring& prompt, std::wstring& answer) {
    answer.clear();
    owned_handle in(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
    owned_handle out(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
    DWORD mode = 0, n = 0;
    if (!in || !out || !GetConsoleMode(in.get(), &mode))
        return false;
    // Echo goes off before the question shows: what is typed at once is never echoed.
    g_input_mode = mode;
    g_input_changed = true;
    SetConsoleMode(in.get(),
                   (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
    WriteConsoleW(out.get(), prompt.data(), DWORD(prompt.size()), &n, nullptr);

    bool ok = true;
    wchar_t buf[256];
    while (answer.find_first_of(L"\r\n") == std::wstring::npos) {
        n = 0;
        // Ctrl-C ends the read with nothing (the JVM, on the same console, has its event too).
        if (!ReadConsoleW(in.get(), buf, 256, &n, nullptr) || n == 0 || answer.size() > 8192) {
            ok = false;
            break;
        }
        answer.append(buf, n);
    }
    SecureZeroMemory(buf, sizeof buf);
    if (g_input_changed.exchange(false))
        SetConsoleMode(in.get(), mode);
    WriteConsoleW(out.get(), L"\r\n", 2, &n, nullptr);

    const size_t end = answer.find_first_of(L"\r\n");
    if (end != std::wstring::npos) {
        SecureZeroMemory(answer.data() + end, (answer.size() - end) * sizeof(wchar_t));
        answer.resize(end);
    }
    // Ctrl-Z first: the end of input, as on a terminal's Ctrl-D.
    if (!answer.empty() && answer[0] == L'\x1a')
        ok = false;
    if (!ok) {
        SecureZeroMemory(answer.data(), answer.size() * sizeof(wchar_t));
        answer.clear();
    }
    return ok;
}

void restore_console() {
    if (g_input_changed.exchange(false)) {
        owned_handle in(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
        if (in)
            SetConsoleMode(in.get(), g_input_mode);
    }
    if (g_error_changed.exchange(false))
        SetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), g_error_mode);
}

} // namespace swl_launcher
