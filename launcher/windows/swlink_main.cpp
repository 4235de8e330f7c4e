// swlink.exe: finds Java, starts the tool's JVM on the console it was
// started from, and stays until the JVM ends, so that the tool's exit
// status is its own.
//
// Ctrl-C and Ctrl-Break reach every process on the console, the JVM
// included: the JVM's own handler ends the command (clearing its ARP pin)
// and exits 130 as on Linux, and the launcher only waits for it. When the
// console is closed, Windows gives its processes 5 s: the JVM ends as on a
// SIGTERM (143), and the launcher reports 129, as a closed terminal's
// SIGHUP gives on Linux.
#include "launcher.h"

#include <shellapi.h>

#include <thread>

using namespace swl_launcher;

namespace {

std::atomic<bool> g_jvm_running{false};
std::atomic<bool> g_closing{false};
HANDLE g_done = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return g_jvm_running ? TRUE : FALSE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        g_closing = event == CTRL_CLOSE_EVENT;
        restore_console();
        if (g_jvm_running)
            WaitForSingleObject(g_done, 4500);
        return TRUE;
    default:
        return FALSE;
    }
}

// One argument quoted so that CommandLineToArgvW and the C runtime give it back as it is.
std::wstring quoted(const std::wstring& a) {
    if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return a;
    std::wstring q = L"\"";
    for (size_t i = 0;; ++i) {
        size_t slashes = 0;
        while (i < a.size() && a[i] == L'\\') {
            ++i;
            ++slashes;
        }
        if (i == a.size()) {
            q.append(slashes * 2, L'\\');
            break;
        }
        if (a[i] == L'"') {
            q.append(slashes * 2 + 1, L'\\');
            q += L'"';
        } else {
            q.append(slashes, L'\\');
            q += a[i];
        }
    }
    return q + L"\"";
}

// A Windows JVM reads its command line in the ANSI code page, so a path
// that the code page cannot hold goes as its short (8.3) name when it has
// one. Everything else reaches the tool through the channel.
std::wstring ansi_safe(const std::wstring& path) {
    BOOL lost = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), -1, nullptr, 0, nullptr, &lost);
    if (!lost)
        return path;
    wchar_t buf[32768];
    const DWORD n = GetShortPathNameW(path.c_str(), buf, 32768);
    return n == 0 || n >= 32768 ? path : std::wstring(buf, n);
}

std::wstring own_folder() {
    wchar_t buf[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
    std::wstring p(buf, n < 32768 ? n : 0);
    const size_t at = p.find_last_of(L"\\/");
    return at == std::wstring::npos ? L"." : p.substr(0, at);
}

owned_handle inheritable_stdin() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE dup = nullptr;
    if (in == nullptr || in == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), in, GetCurrentProcess(), &dup, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return {};
    return owned_handle(dup);
}

int run(const std::vector<std::wstring>& args) {
    const std::wstring here = own_folder();
    std::wstring error;
    const std::wstring java = find_java(error);
    if (java.empty()) {
        say(error);
        return 9009;
    }
    export_sweep_pacing(args);

    run_files files;
    if (const int status = open_run_files(files, args.empty() ? std::wstring() : args[0]);
        status != 0)
        return status;

    bool vt = false;
    const output_target out = stdout_target();
    const output_target err = stderr_target(vt);
    const std::wstring id =
        L"\\\\.\\pipe\\swlink-" + std::to_wstring(GetCurrentProcessId()) + L"-" + random_hex(16);
    owned_handle out_pipe = make_pipe(id + L"-out", false);
    owned_handle err_pipe = make_pipe(id + L"-err", false);
    owned_handle channel = make_pipe(id + L"-channel", true);
    if (!out_pipe || !err_pipe || !channel) {
        say(L"cannot make the tool's pipes (error " + std::to_wstring(GetLastError()) + L")");
        files.lines.reset();
        files.trace.reset();
        collect_run(files.log, files.base);
        return 1;
    }

    static channel_state state; // read by the channel thread, which may outlive run()
    state.properties = {
        {"swlink.library", utf8(here + L"\\swlink64.dll")},
        {"swlink.tty", out.console ? "1" : "0"},
        {"swlink.tty_err", err.console && vt ? "1" : "0"},
        {"swlink.out", utf8(id + L"-out")},
        {"swlink.err", utf8(id + L"-err")},
        {"swlink.log", utf8(files.log)},
        {"swlink.lines", utf8(files.base + L".lines")},
        {"swlink.trace", utf8(files.base + L".trace")},
        {"swlink.console", console_input_available() ? "1" : "0"},
    };
    for (const std::wstring& a : args)
        state.arguments.push_back(utf8(a));

    const std::wstring classpath = ansi_safe(here + L"\\swlink-tool.jar") + L";" +
                                   ansi_safe(here + L"\\swlink64.jar") + L";" +
                                   ansi_safe(here + L"\\picocli.jar");
    // A short-lived tool: the serial collector and the quick compiler start fastest.
    std::wstring line = quoted(java) + L" -XX:+UseSerialGC -XX:TieredStopAtLevel=1 -cp " +
                        quoted(classpath) + L" " +
                        quoted(L"-Dswlink.launcher=" + id + L"-channel") +
                        L" com.vorn.swlink.LauncherChannel";

    owned_handle in = inheritable_stdin();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.get();
    si.hStdOutput = files.lines.get();
    si.hStdError = files.trace.get();
    PROCESS_INFORMATION pi{};
    g_jvm_running = true;
    if (!CreateProcessW(java.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &si, &pi)) {
        g_jvm_running = false;
        say(L"cannot start " + java + L" (error " + std::to_wstring(GetLastError()) + L")");
        files.lines.reset();
        files.trace.reset();
        collect_run(files.log, files.base);
        restore_console();
        return 9009;
    }
    owned_handle process(pi.hProcess);
    // The JVM goes with the launcher, as the JVM is the launched program
    // itself on Linux: a launcher killed outright leaves no command running.
    owned_handle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job && SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                       sizeof limits))
        AssignProcessToJobObject(job.get(), process.get());
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    in.reset();

    std::thread relay_thread(relay, out_pipe.get(), err_pipe.get(), process.get(), out, err);
    // The channel may be left waiting on the console; ExitProcess ends it.
    std::thread(serve_channel, channel.get(), process.get(), std::cref(state)).detach();

    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);
    relay_thread.join();
    restore_console();

    files.lines.reset();
    files.trace.reset();
    collect_run(files.log, files.base);
    if (g_closing && code == 143)
        code = 129;
    return int(code);
}

} // namespace

int wmain() {
    g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::wstring> args;
    for (int i = 1; argv != nullptr && i < argc; ++i)
        args.emplace_back(argv[i]);
    LocalFree(argv);
    const int status = run(args);
    SetEvent(g_done);
    ExitProcess(UINT(status));
}
