// The tool's requests, on a duplex pipe named to the JVM in swlink.launcher
// and served for the JVM that the launcher started alone. One request a
// line, one answer a line; every text travels as the hex of its UTF-8
// bytes ("-" for an empty one), so nothing is lost to a code page:
//
//   props            ok KEY VALUE KEY VALUE ...   the tool's system properties
//   args             ok ARG ARG ...               the arguments, as typed
//   ask PROMPT       ok SECRET | none             a line read from the console
//                                                 with echo off; none at the end
//                                                 of input, Ctrl-C or no console
//   confirm PROMPT   ok ANSWER | none             the same with echo, for a
//                                                 yes/no question
//   anything else    error
#include "launcher.h"

namespace swl_launcher {
namespace {

std::string field(const std::string& s) {
    return s.empty() ? "-" : hex(s);
}

bool read_line(HANDLE pipe, HANDLE process, HANDLE event, std::string& line) {
    line.clear();
    for (;;) {
        char c = 0;
        OVERLAPPED ov{};
        ov.hEvent = event;
        ResetEvent(event);
        DWORD n = 0;
        if (!ReadFile(pipe, &c, 1, nullptr, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING)
                return false;
            HANDLE both[2] = {event, process};
            if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0 &&
                WaitForSingleObject(event, 1000) != WAIT_OBJECT_0)
                CancelIoEx(pipe, &ov);
        }
        if (!GetOverlappedResult(pipe, &ov, &n, TRUE) || n == 0)
            return false;
        if (c == '\n')
            return true;
        if (line.size() > 65536)
            return false;
        line += c;
    }
}

bool write_all(HANDLE pipe, HANDLE event, const std::string& text) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    ResetEvent(event);
    DWORD n = 0;
    if (!WriteFile(pipe, text.data(), DWORD(text.size()), nullptr, &ov) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    return GetOverlappedResult(pipe, &ov, &n, TRUE) && n == text.size();
}

std::string answer(const std::string& request, const channel_state& state) {
    if (request == "props") {
        std::string a = "ok";
        for (const auto& [key, value] : state.properties)
            a.append(" ").append(field(key)).append(" ").append(field(value));
        return a;
    }
    if (request == "args") {
        std::string a = "ok";
        for (const std::string& arg : state.arguments)
            a.append(" ").append(field(arg));
        return a;
    }
    const bool ask = request.rfind("ask ", 0) == 0;
    if (ask || request.rfind("confirm ", 0) == 0) {
        std::string prompt;
        const std::string text = request.substr(ask ? 4 : 8);
        if (text != "-" && !unhex(text, prompt))
            return "error";
        std::wstring secret;
        if (!ask_console(wide(prompt), secret, !ask))
            return "none";
        std::string bytes = utf8(secret);
        SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
        std::string a = "ok ";
        a.append(field(bytes));
        SecureZeroMemory(bytes.data(), bytes.size());
        return a;
    }
    return "error";
}

} // namespace

void serve_channel(HANDLE pipe, HANDLE process, const channel_state& state) {
    if (!wait_for_client(pipe, process))
        return;
    // Only the JVM this launcher started: the one instance is then taken.
    if (!client_is(pipe, process)) {
        DisconnectNamedPipe(pipe);
        return;
    }
    owned_handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::string request;
    while (read_line(pipe, process, event.get(), request)) {
        std::string reply = answer(request, state);
        reply.push_back('\n');
        const bool sent = write_all(pipe, event.get(), reply);
        SecureZeroMemory(reply.data(), reply.size());
        SecureZeroMemory(request.data(), request.size());
        if (!sent)
            break;
    }
}

} // namespace swl_launcher
