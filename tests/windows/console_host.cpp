// A console's shell for swlink_console_test.sh, as cmd.exe is on Windows:
// it runs one command on its own console and waits for it, stays alive
// through Ctrl-C (a handler that takes the event, as cmd's does; Wine's cmd
// is ended by it), and then prints the command's exit status and whether
// the console's input echoes as it did before, which a prompt must give back.
//   console_host.exe MARK PROGRAM [ARGS...]   prints "[MARK exit N echo on|off]"
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

BOOL WINAPI take_event(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

DWORD input_mode() {
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    GetConsoleMode(in, &mode);
    CloseHandle(in);
    return mode;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fwprintf(stderr, L"usage: console_host.exe MARK PROGRAM [ARGS...]\n");
        return 2;
    }
    SetConsoleCtrlHandler(take_event, TRUE);
    // The command line as given after MARK: the program's arguments unchanged.
    const wchar_t* line = GetCommandLineW();
    for (int skip = 0; skip < 2; ++skip) {
        bool quoted = false;
        while (*line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'))) {
            if (*line == L'"')
                quoted = !quoted;
            ++line;
        }
        while (*line == L' ' || *line == L'\t')
            ++line;
    }
    std::wstring command = line;
    const DWORD before = input_mode();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    DWORD code = 9999;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                       &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    const DWORD after = input_mode();
    const bool same = (before & ENABLE_ECHO_INPUT) == (after & ENABLE_ECHO_INPUT);
    std::printf("[%ls exit %lu echo %s]\n", argv[1], code,
                (after & ENABLE_ECHO_INPUT) && same ? "on" : "off");
    std::fflush(stdout);
    Sleep(INFINITE); // the pane stays to be read
    return 0;
}
