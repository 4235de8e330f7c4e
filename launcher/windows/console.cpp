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

namespace {

// One of the tool's two output pipes while it is relayed.
struct relayed {
    HANDLE pipe = nullptr;
    output_target to;
    OVERLAPPED ov{};
    enum { connecting, reading, closed } state = closed;
    char buf[16384];
    std::string pending;
};

// Starts the next read; false when the pipe is done (the JVM closed its end).
bool start_read(relayed& r) {
    r.ov = OVERLAPPED{};
    r.state = relayed::reading;
    if (ReadFile(r.pipe, r.buf, sizeof r.buf, nullptr, &r.ov) || GetLastError() == ERROR_IO_PENDING)
        return true; // its completion is queued either way
    r.state = relayed::closed;
    return false;
}

} // namespace

void relay(HANDLE out_pipe, HANDLE err_pipe, HANDLE process, output_target out, output_target err) {
    // One thread and one completion port for both pipes: completions come
    // out in the order the reads completed. That is the order of the tool's
    // writes only where each write met a pending read; a pipe that buffered
    // a write gives it later, so lines written to stdout and stderr in the
    // same moment may still show on a shared console in either order.
    owned_handle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    relayed streams[2];
    streams[0].pipe = out_pipe;
    streams[0].to = out;
    streams[1].pipe = err_pipe;
    streams[1].to = err;
    for (ULONG_PTR key = 0; key < 2; ++key) {
        relayed& r = streams[key];
        if (!port || CreateIoCompletionPort(r.pipe, port.get(), key, 0) == nullptr)
            continue;
        r.state = relayed::connecting;
        if (ConnectNamedPipe(r.pipe, &r.ov))
            continue; // connected; the completion is queued
        const DWORD e = GetLastError();
        if (e == ERROR_PIPE_CONNECTED)
            start_read(r); // connected before the call: no completion is queued for it
        else if (e != ERROR_IO_PENDING)
            r.state = relayed::closed;
    }

    ULONGLONG ended_at = 0;
    for (;;) {
        const bool open =
            streams[0].state != relayed::closed || streams[1].state != relayed::closed;
        if (!open)
            break;
        // A JVM that ended never connects, and has closed its ends, so what
        // it wrote comes at once; something it passed a pipe to is not
        // waited for long.
        if (ended_at == 0 && WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
            ended_at = GetTickCount64();
        for (relayed& r : streams)
            if (ended_at != 0 &&
                (r.state == relayed::connecting ||
                 (r.state == relayed::reading && GetTickCount64() - ended_at > 2000)))
                CancelIoEx(r.pipe, &r.ov);
        DWORD n = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* done = nullptr;
        const BOOL ok = GetQueuedCompletionStatus(port.get(), &n, &key, &done, 100);
        if (done == nullptr || key > 1)
            continue; // the wait's time ran out: look at the JVM again
        relayed& r = streams[key];
        if (r.state == relayed::connecting) {
            // The JVM never came (it ended first), or it opened its end.
            if (!ok)
                r.state = relayed::closed;
            else
                start_read(r);
            continue;
        }
        if (!ok || n == 0) {
            r.state = relayed::closed;
            continue;
        }
        r.pending.append(r.buf, n);
        write_out(r.to, r.pending, false);
        start_read(r);
    }
    for (relayed& r : streams)
        write_out(r.to, r.pending, true);
}

bool console_input_available() {
    owned_handle in(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
    return in && console_handle(in.get());
}

bool ask_console(const std::wstring& prompt, std::wstring& answer, bool echo) {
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
    const DWORD line = mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
    SetConsoleMode(in.get(), echo ? line | ENABLE_ECHO_INPUT : line & ~DWORD(ENABLE_ECHO_INPUT));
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
    // An echoed answer's Enter has ended its line already.
    if (!echo || !ok)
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
