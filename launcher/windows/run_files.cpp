// The log (SWLINK_LOG, else %LOCALAPPDATA%\swlink\swlink.log) and the run's
// files beside it. The library writes its lines to the JVM's stdout and
// libcurl's trace to its stderr; both go to files of this run, which the
// tool reads while it runs (its causes, -v, -vv) and appends to the log at
// its end. A run's files are open without delete sharing for as long as its
// JVM runs, and Windows refuses to rename such a file: so a rename claims a
// run's files, and a live run's cannot be claimed by another launch.
#include "launcher.h"

#include <ctime>

namespace swl_launcher {
namespace {

constexpr ULONGLONG rotate_at =
    8ULL * 1024 * 1024; // one old generation: the log stays under ~16 MiB

bool is_link(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::wstring parent_of(const std::wstring& path) {
    const size_t at = path.find_last_of(L"\\/");
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at);
}

// DIR (made when missing) is a folder and no link or junction.
bool real_folder(std::wstring dir) {
    while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/'))
        dir.pop_back();
    if (dir.empty())
        return false;
    DWORD a = GetFileAttributesW(dir.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        const std::wstring up = parent_of(dir);
        if (!up.empty() && up != dir && GetFileAttributesW(up.c_str()) == INVALID_FILE_ATTRIBUTES)
            real_folder(up);
        CreateDirectoryW(dir.c_str(), nullptr);
        a = GetFileAttributesW(dir.c_str());
    }
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (a & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

std::wstring full_path(const std::wstring& p) {
    wchar_t buf[32768];
    const DWORD n = GetFullPathNameW(p.c_str(), 32768, buf, nullptr);
    return n == 0 || n >= 32768 ? p : std::wstring(buf, n);
}

ULONGLONG size_of(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d))
        return 0;
    return (ULONGLONG(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

// The log opened for appending, locked as the tool's FileChannel.lock()
// locks it, so that runs ending together do not interleave.
struct locked_log {
    owned_handle h;
    OVERLAPPED range{};
    explicit locked_log(const std::wstring& path)
        : h(CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr)) {
        if (h && !LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 0xFFFFFFFF, 0x7FFFFFFF, &range))
            h.reset();
    }
    ~locked_log() {
        if (h)
            UnlockFileEx(h.get(), 0, 0xFFFFFFFF, 0x7FFFFFFF, &range);
    }
    void write(const std::string& bytes) {
        DWORD n = 0;
        if (h && !bytes.empty())
            WriteFile(h.get(), bytes.data(), DWORD(bytes.size()), &n, nullptr);
    }
    void copy(const std::wstring& path) {
        owned_handle in(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        char buf[65536];
        DWORD n = 0;
        while (in && ReadFile(in.get(), buf, sizeof buf, &n, nullptr) && n > 0)
            write(std::string(buf, n));
    }
};

void remove_orphans(const std::wstring& dir) {
    // What a run left beside no lines: the output files of a swlink.cmd run,
    // made when this folder served it.
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"\\swlink-run-*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::wstring> others;
    do {
        const std::wstring name = found.cFileName;
        const size_t dot = name.find(L'.');
        if (dot == std::wstring::npos)
            continue;
        const std::wstring ext = name.substr(dot);
        if (ext == L".out" || ext == L".err")
            others.push_back(dir + L"\\" + name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    for (const std::wstring& f : others) {
        const size_t dot = f.find_last_of(L'.');
        if (!is_file(f.substr(0, dot) + L".lines"))
            DeleteFileW(f.c_str());
    }
}

std::wstring log_location(int& status) {
    status = 0;
    bool set = false;
    const std::wstring asked = environment(L"SWLINK_LOG", &set);
    if (set && !asked.empty()) {
        const std::wstring log = full_path(asked);
        if (real_folder(parent_of(log)) && !is_link(log))
            return log;
        say(L"SWLINK_LOG=" + asked + L" is not in a real folder (or is a link); using the default");
    }
    std::wstring dir = environment(L"LOCALAPPDATA");
    if (dir.empty() && !environment(L"USERPROFILE").empty())
        dir = environment(L"USERPROFILE") + L"\\AppData\\Local";
    if (dir.empty())
        dir = environment(L"TEMP");
    dir += L"\\swlink";
    const std::wstring log = dir + L"\\swlink.log";
    if (!real_folder(dir) || is_link(log)) {
        say(L"no real folder for the log at \"" + dir + L"\"; set SWLINK_LOG to a file in one");
        status = 6;
        return {};
    }
    return log;
}

} // namespace

void collect_run(const std::wstring& log, const std::wstring& base) {
    const std::wstring lines = base + L".lines";
    const std::wstring claimed = lines + L"." + random_hex(6);
    if (!MoveFileExW(lines.c_str(), claimed.c_str(), 0))
        return; // a live run's, or another launch claimed it first
    const std::wstring trace = base + L".trace";
    const std::wstring merged = lines + L".merged";
    if (!is_file(merged) && !log.empty()) {
        locked_log out(log);
        out.copy(claimed);
        if (size_of(trace) > 0) {
            out.write("--- libcurl trace\n");
            out.copy(trace);
        }
    }
    DeleteFileW(claimed.c_str());
    DeleteFileW(trace.c_str());
    DeleteFileW(merged.c_str());
}

int open_run_files(run_files& run, const std::wstring& first_arg) {
    int status = 0;
    run.log = log_location(status);
    if (status != 0)
        return status;
    run.dir = parent_of(run.log);

    if (size_of(run.log) > rotate_at)
        MoveFileExW(run.log.c_str(), (run.log + L".1").c_str(), MOVEFILE_REPLACE_EXISTING);

    // Runs that were killed before their tool or launcher appended their lines.
    WIN32_FIND_DATAW found;
    std::vector<std::wstring> stale;
    HANDLE h = FindFirstFileW((run.dir + L"\\swlink-run-*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            const size_t dot = name.find(L'.');
            if (dot != std::wstring::npos && name.substr(dot) == L".lines")
                stale.push_back(run.dir + L"\\" + name.substr(0, dot));
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    for (const std::wstring& base : stale)
        collect_run(run.log, base);
    remove_orphans(run.dir);

    // This run's files, new ones only: never another's, never a link planted first.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    for (int attempt = 0; attempt < 8 && !run.lines; ++attempt) {
        run.base = run.dir + L"\\swlink-run-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                   random_hex(4);
        run.lines = owned_handle(CreateFileW((run.base + L".lines").c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (run.lines)
        run.trace = owned_handle(CreateFileW((run.base + L".trace").c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!run.lines || !run.trace) {
        say(L"cannot create the run's files in \"" + run.dir + L"\"");
        return 6;
    }

    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_s(&utc, &now);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    // The command word as typed, its control characters replaced: a header is one line.
    std::string command = utf8(first_arg);
    for (char& c : command)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    locked_log(run.log).write(std::string("=== ") + when + " swlink " + command + " (pid " +
                              std::to_string(GetCurrentProcessId()) + ")\n");
    return 0;
}

} // namespace swl_launcher
