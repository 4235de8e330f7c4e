// swlink.exe: the Windows launcher of the swlink tool. It finds a Java,
// starts the tool's JVM with the library's lines and libcurl's trace sent
// to files of the run, relays the tool's own output live from two pipes,
// answers the tool's requests on a third (its properties and arguments in
// UTF-16-safe form, and password prompts read from the console without
// echo), and appends the run's files to the log when the JVM ends.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace swl_launcher {

// One owned HANDLE, closed once.
class owned_handle {
  public:
    owned_handle() = default;
    explicit owned_handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    owned_handle(const owned_handle&) = delete;
    owned_handle& operator=(const owned_handle&) = delete;
    owned_handle(owned_handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    owned_handle& operator=(owned_handle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    ~owned_handle() { reset(); }
    void reset() {
        if (h_ != nullptr)
            CloseHandle(h_);
        h_ = nullptr;
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

  private:
    HANDLE h_ = nullptr;
};

// Text and files (text.cpp).
std::string utf8(const std::wstring& w);
std::wstring wide(const std::string& s);
std::string hex(const std::string& bytes);
bool unhex(const std::string& text, std::string& bytes);
std::wstring environment(const wchar_t* name, bool* set = nullptr);
bool is_file(const std::wstring& path);
void say(const std::wstring& line); // one line on stderr: "swlink: ..."

// Java: JAVA_HOME, then PATH, then the registry (find_java.cpp). Empty with
// `error` set when there is none to run.
std::wstring find_java(std::wstring& error);

// sweep --timeout / --retries and discover --probes into the library's
// environment (sweep_pacing.cpp).
void export_sweep_pacing(const std::vector<std::wstring>& args);

// The log and this run's files beside it (run_files.cpp).
struct run_files {
    std::wstring log;   // the shared log
    std::wstring dir;   // its folder
    std::wstring base;  // dir\swlink-run-ID, without an extension
    owned_handle lines; // the JVM's stdout: the library's lines
    owned_handle trace; // the JVM's stderr: libcurl's trace
};
// 0, or the exit status after saying why there is no log.
int open_run_files(run_files& run, const std::wstring& first_arg);
// Appends BASE.lines and BASE.trace to the log, unless BASE.lines.merged
// says the tool did, and removes them; nothing while a JVM holds them open.
void collect_run(const std::wstring& log, const std::wstring& base);

// The pipes the JVM opens by name (pipes.cpp): only this user may open
// them, from this machine, and one client each.
std::wstring random_hex(size_t bytes);
owned_handle make_pipe(const std::wstring& name, bool duplex);
// Waits until the JVM connects to `pipe` (true) or ends first (false).
bool wait_for_client(HANDLE pipe, HANDLE process);
bool client_is(HANDLE pipe, HANDLE process);

// The console (console.cpp).
struct output_target {
    HANDLE handle = nullptr;
    bool console = false; // WriteConsoleW, so text shows whatever the code page
};
output_target stdout_target();
output_target stderr_target(bool& vt); // vt: escape sequences are drawn
// Copies what the JVM writes to the two pipes to `out` and `err` until it
// closes them, in the order it wrote.
void relay(HANDLE out_pipe, HANDLE err_pipe, HANDLE process, output_target out, output_target err);
// Whether the console can be read for a prompt.
bool console_input_available();
// Reads one line from the console, with echo off unless `echo`; false at end
// of input or Ctrl-C. The console's input mode is restored before it returns.
bool ask_console(const std::wstring& prompt, std::wstring& answer, bool echo);
// Puts back every console mode this process changed (also from the
// console's event handler).
void restore_console();

// The tool's requests (channel.cpp).
struct channel_state {
    std::vector<std::pair<std::string, std::string>> properties; // UTF-8
    std::vector<std::string> arguments;                          // UTF-8
};
void serve_channel(HANDLE pipe, HANDLE process, const channel_state& state);

} // namespace swl_launcher
