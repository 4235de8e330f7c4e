// swlink.exe from the zip's unpacked folder, started as a Windows program
// starts it, on a stand-in java.exe (fake_java.cpp) that writes down what
// it was given: which Java is found, the arguments as the tool receives
// them through the launcher's channel, the exit status, the sweep's pacing
// variables, and the library's lines kept out of the tool's output and
// collected into the log. (The console itself, prompt and Ctrl-C, is
// swlink_console_test.sh's.)
//   swlink_exe_test.exe UNPACKED_FOLDER FAKE_JAVA_EXE [gtest options]
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "utf16_text.h"
#include "wine_host.h"

namespace {

using swl_test::utf8;
using swl_test::wide;

std::wstring g_dist;      // the zip's unpacked folder
std::wstring g_fake_java; // the stand-in

std::string read_file(const std::wstring& path) {
    std::string s;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

void write_file(const std::wstring& path, const std::string& text) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(f, nullptr) << utf8(path);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    ASSERT_EQ(std::fclose(f), 0);
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size()))
        ++n;
    return n;
}

std::string unhex(const std::string& h) {
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        s += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

// What the stand-in wrote down of one run.
struct java_record {
    bool ran = false;
    std::string program, cwd;
    std::vector<std::string> jvm_args;  // the JVM's command line
    std::vector<std::string> tool_args; // from the channel: what the tool parses
    std::map<std::string, std::string> env, props;
    std::string channel, secret;
    DWORD pid = 0;
};

java_record read_record(const std::wstring& path) {
    java_record r;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string key, a, b;
        words >> key >> a >> b;
        r.ran = true;
        if (key == "program")
            r.program = unhex(a);
        else if (key == "cwd")
            r.cwd = unhex(a);
        else if (key == "env")
            r.env[a] = unhex(b);
        else if (key == "prop")
            r.props[unhex(a)] = unhex(b);
        else if (key == "pid")
            r.pid = DWORD(std::stoul(a));
        else if (key == "channel")
            r.channel = a;
        else if (key == "secret")
            r.secret = a == "none" ? "(none)" : unhex(a);
        else if (key == "jvm")
            r.jvm_args.push_back(unhex(a));
        else if (key == "arg")
            r.tool_args.push_back(unhex(a));
    }
    return r;
}

struct cmd_result {
    DWORD code = 0;
    std::string out, err;
};

HANDLE inheritable_file(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts LINE (a program and its arguments) with stdout and stderr to files; the caller waits.
struct started_cmd {
    PROCESS_INFORMATION pi{};
    std::wstring out_path, err_path;
};

started_cmd start_cmd(const std::wstring& line, const std::wstring& cwd,
                      const std::wstring& scratch, const std::wstring& tag) {
    started_cmd s;
    s.out_path = scratch + L"\\" + tag + L".stdout";
    s.err_path = scratch + L"\\" + tag + L".stderr";
    HANDLE in = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable_file(s.out_path, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable_file(s.err_path, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    std::wstring command = line;
    const BOOL ok = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   cwd.c_str(), &si, &s.pi);
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    EXPECT_TRUE(ok) << "CreateProcessW failed: " << GetLastError();
    return s;
}

cmd_result finish_cmd(started_cmd& s) {
    cmd_result r;
    if (s.pi.hProcess == nullptr)
        return r;
    // Bounded: a launcher that hangs fails the test instead of the run.
    if (WaitForSingleObject(s.pi.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(s.pi.hProcess, 124);
        WaitForSingleObject(s.pi.hProcess, 5000);
        ADD_FAILURE() << "the program did not end within 60 s";
    }
    GetExitCodeProcess(s.pi.hProcess, &r.code);
    CloseHandle(s.pi.hProcess);
    CloseHandle(s.pi.hThread);
    r.out = read_file(s.out_path);
    r.err = read_file(s.err_path);
    return r;
}

class SwlinkExe : public ::testing::Test {
  protected:
    std::wstring scratch, java_home, path_java_dir, work, local, record, log_dir, log;
    std::wstring system_dir;

    void SetUp() override {
        wchar_t tmp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, tmp), 0u);
        const std::wstring name =
            wide(::testing::UnitTest::GetInstance()->current_test_info()->name());
        scratch = std::wstring(tmp) + L"swlink-exe-" + std::to_wstring(GetCurrentProcessId()) +
                  L"-" + name;
        // A Java where Java is installed on Windows: spaces, parentheses, a
        // name outside the ANSI code page.
        java_home = scratch + L"\\Program Files (x86)\\Java \u00dc\u4e16\\jdk-21";
        path_java_dir = scratch + L"\\on path";
        work = scratch + L"\\work folder";
        local = scratch + L"\\local";
        record = scratch + L"\\record.txt";
        log_dir = local + L"\\swlink";
        log = log_dir + L"\\swlink.log";
        for (const std::wstring& d : {scratch, scratch + L"\\Program Files (x86)",
                                      scratch + L"\\Program Files (x86)\\Java \u00dc\u4e16",
                                      java_home, java_home + L"\\bin", path_java_dir, work, local})
            ASSERT_TRUE(CreateDirectoryW(d.c_str(), nullptr) ||
                        GetLastError() == ERROR_ALREADY_EXISTS)
                << utf8(d);
        ASSERT_TRUE(
            CopyFileW(g_fake_java.c_str(), (java_home + L"\\bin\\java.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(g_fake_java.c_str(), (path_java_dir + L"\\java.exe").c_str(), FALSE));
        wchar_t sys[MAX_PATH];
        ASSERT_GT(GetSystemDirectoryW(sys, MAX_PATH), 0u);
        system_dir = sys;

        set(L"JAVA_HOME", java_home.c_str());
        set(L"PATH", (path_java_dir + L";" + system_dir).c_str());
        set(L"LOCALAPPDATA", local.c_str());
        set(L"SWL_FAKE_JAVA_RECORD", record.c_str());
        for (const wchar_t* name :
             {L"SWLINK_LOG", L"SWL_FAKE_JAVA_EXIT", L"SWL_FAKE_JAVA_HOLD", L"SWL_FAKE_JAVA_MERGE",
              L"SWLINK64_SWEEP_WAIT_MS", L"SWLINK64_SWEEP_TRIES", L"SWLINK64_SEARCH_PROBES"})
            set(name, nullptr);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\JavaSoft");
    }

    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\JavaSoft"); }

    static void set(const wchar_t* name, const wchar_t* value) {
        SetEnvironmentVariableW(name, value);
    }

    // The launcher, run from the work folder with the command line ARGS.
    cmd_result swlink(const std::wstring& args) {
        DeleteFileW(record.c_str());
        started_cmd s = start_cmd(launcher() + L" " + args, work, scratch, L"run");
        return finish_cmd(s);
    }

    static std::wstring launcher() { return L"\"" + g_dist + L"\\swlink.exe\""; }

    java_record recorded() const { return read_record(record); }

    // The run files left in the log's folder.
    std::vector<std::wstring> run_files() const {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW((log_dir + L"\\swlink-run-*").c_str(), &found);
        if (h == INVALID_HANDLE_VALUE)
            return names;
        do
            names.push_back(found.cFileName);
        while (FindNextFileW(h, &found));
        FindClose(h);
        return names;
    }
};

// Command lines as a Windows program passes them to swlink.exe, and what
// the tool must receive: the launcher splits the line as CommandLineToArgvW
// does and hands every argument over exactly, whatever the JVM's code page.
struct args_case {
    const char* name;
    const wchar_t* typed;
    std::vector<std::string> expected;
};

const args_case args_cases[] = {
    {"plain_words", L"info 10.0.0.5", {"info", "10.0.0.5"}},
    {"spaces_in_quotes",
     L"config export 10.0.0.5 \"my saved config.xml\"",
     {"config", "export", "10.0.0.5", "my saved config.xml"}},
    {"empty_argument", L"x \"\" y", {"x", "", "y"}},
    {"ampersand_pipe_redirects_quoted",
     L"\"a&b\" \"c|d\" \"<e>\" \"f>g\"",
     {"a&b", "c|d", "<e>", "f>g"}},
    {"caret_quoted", L"\"a^b\" \"^^\"", {"a^b", "^^"}},
    {"exclamation_marks", L"!x! \"!y!\" wow!", {"!x!", "!y!", "wow!"}},
    {"embedded_quotes", L"\"say \\\"hi\\\"\"", {"say \"hi\""}},
    {"backslashes", L"C:\\dir\\ \"D:\\a b\\\\\"", {"C:\\dir\\", "D:\\a b\\"}},
    {"equals_comma_semicolon", L"--port=443 a,b c;d", {"--port=443", "a,b", "c;d"}},
    {"non_ascii",
     L"Gr\u00fc\u00dfe \"\u65e5\u672c\u8a9e \u30d5\u30a1\u30a4\u30eb\" \u20ac",
     {"Gr\xc3\xbc\xc3\x9f"
      "e",
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab",
      "\xe2\x82\xac"}},
    {"percent_signs", L"\"50%\" %SWL_NOT_SET% \"%%\"", {"50%", "%SWL_NOT_SET%", "%%"}},
    {"outside_every_code_page",
     L"\U0001F600 \u0915\u093F",
     {"\xf0\x9f\x98\x80", "\xe0\xa4\x95\xe0\xa4\xbf"}},
    {"quote_rules", L"a\"b c\"d \\\"x\\\" e\\\\\"f g\"", {"ab cd", "\"x\"", "e\\f g"}},
    {"no_arguments", L"", {}},
};

TEST_F(SwlinkExe, ArgumentsReachTheToolUnchanged) {
    for (const args_case& c : args_cases) {
        SCOPED_TRACE(c.name);
        const cmd_result r = swlink(c.typed);
        EXPECT_EQ(r.code, 0u) << r.err;
        const java_record j = recorded();
        ASSERT_TRUE(j.ran) << r.err;
        EXPECT_EQ(j.tool_args, c.expected);
    }
}

TEST_F(SwlinkExe, ExitStatusIsTheTools) {
    for (const wchar_t* code : {L"0", L"1", L"2", L"5", L"7", L"255"}) {
        SCOPED_TRACE(utf8(code));
        set(L"SWL_FAKE_JAVA_EXIT", code);
        const cmd_result r = swlink(L"info 10.0.0.5");
        EXPECT_EQ(r.code, DWORD(std::wcstoul(code, nullptr, 10))) << r.err;
    }
}

struct java_case {
    const char* name;
    int java_home; // 0 unset, 1 the installed one, 2 the installed one in quotes, 3 a folder with
                   // no Java
    bool on_path;
    int registry; // 0 nothing, 1 CurrentVersion names it, 2 versions only (the newest with a
                  // java.exe), 3 CurrentVersion names a home without java.exe, 4 a 32-bit JDK's key
                  // only
    int found;    // 1 JAVA_HOME's, 2 PATH's, 3 the registry's, 0 none
    const char* message;
};

TEST_F(SwlinkExe, JavaFromJavaHomeThenPathThenRegistry) {
    const java_case cases[] = {
        {"java_home_first", 1, true, 1, 1, nullptr},
        {"java_home_in_quotes", 2, true, 0, 1, nullptr},
        {"path_without_java_home", 0, true, 1, 2, nullptr},
        {"java_home_pointing_nowhere", 3, true, 1, 0, "swlink: JAVA_HOME is \""},
        {"registry_current_version", 0, false, 1, 3, nullptr},
        {"registry_newest_version", 0, false, 2, 3, nullptr},
        {"registry_current_version_broken", 0, false, 3, 3, nullptr},
        {"registry_32_bit_only", 0, false, 4, 0, "swlink: no Java: java.exe is not on PATH"},
        {"none_at_all", 0, false, 0, 0, "swlink: no Java: java.exe is not on PATH"},
    };
    // A JDK recorded by its installer, and an older one beside it.
    const std::wstring reg_home = scratch + L"\\jdk from the registry";
    const std::wstring old_home = scratch + L"\\jdk-17";
    for (const std::wstring& d : {reg_home, reg_home + L"\\bin", old_home, old_home + L"\\bin"})
        ASSERT_TRUE(CreateDirectoryW(d.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CopyFileW(g_fake_java.c_str(), (reg_home + L"\\bin\\java.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(g_fake_java.c_str(), (old_home + L"\\bin\\java.exe").c_str(), FALSE));
    auto put = [](const wchar_t* key, const wchar_t* name, const std::wstring& value) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, name, REG_SZ, value.c_str(),
                                  DWORD((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    };
    for (const java_case& c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\JavaSoft");
        RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\WOW6432Node\\JavaSoft");
        const std::wstring nowhere = scratch + L"\\no java here";
        CreateDirectoryW(nowhere.c_str(), nullptr);
        if (c.registry == 1 || c.registry == 3) {
            put(L"SOFTWARE\\JavaSoft\\JDK", L"CurrentVersion", L"21");
            put(L"SOFTWARE\\JavaSoft\\JDK\\21", L"JavaHome", c.registry == 1 ? reg_home : nowhere);
        }
        if (c.registry == 2 || c.registry == 3) {
            put(L"SOFTWARE\\JavaSoft\\JDK\\17.0.10", L"JavaHome", old_home);
            put(L"SOFTWARE\\JavaSoft\\JDK\\21.0.2", L"JavaHome", reg_home);
            put(L"SOFTWARE\\JavaSoft\\JDK\\22", L"JavaHome", nowhere);
        }
        if (c.registry == 4) {
            put(L"SOFTWARE\\WOW6432Node\\JavaSoft\\JDK", L"CurrentVersion", L"21");
            put(L"SOFTWARE\\WOW6432Node\\JavaSoft\\JDK\\21", L"JavaHome", reg_home);
        }
        const std::wstring home = c.java_home == 1   ? java_home
                                  : c.java_home == 2 ? L"\"" + java_home + L"\""
                                                     : nowhere;
        set(L"JAVA_HOME", c.java_home == 0 ? nullptr : home.c_str());
        set(L"PATH", (c.on_path ? path_java_dir + L";" + system_dir : system_dir).c_str());
        const cmd_result r = swlink(L"info 10.0.0.5");
        const java_record j = recorded();
        if (c.found == 0) {
            EXPECT_FALSE(j.ran);
            EXPECT_EQ(r.code, 9009u);
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "");
            continue;
        }
        EXPECT_EQ(r.code, 0u) << r.err;
        ASSERT_TRUE(j.ran) << r.err;
        const std::wstring expected = c.found == 1   ? java_home + L"\\bin\\java.exe"
                                      : c.found == 2 ? path_java_dir + L"\\java.exe"
                                                     : reg_home + L"\\bin\\java.exe";
        EXPECT_EQ(CompareStringOrdinal(wide(j.program).c_str(), -1, expected.c_str(), -1, TRUE),
                  CSTR_EQUAL)
            << j.program;
    }
}

TEST_F(SwlinkExe, LibraryLinesKeptOutOfTheToolsOutput) {
    const cmd_result r = swlink(L"info 10.0.0.5");
    EXPECT_EQ(r.code, 0u);
    // The tool's output only, bytes as the tool wrote them.
    EXPECT_EQ(r.out, "tool output of the stand-in: Gr\xc3\xbc\xc3\x9f\xc3\xa9 \xe2\x82\xac\n");
    EXPECT_EQ(r.err, "tool error of the stand-in\n");

    java_record j = recorded();
    ASSERT_TRUE(j.ran);
    // The working folder is the user's, so relative file names mean what they say.
    EXPECT_EQ(CompareStringOrdinal(wide(j.cwd).c_str(), -1, work.c_str(), -1, TRUE), CSTR_EQUAL)
        << j.cwd;
    auto has = [&](const std::string& a) {
        for (const std::string& x : j.jvm_args)
            if (x == a)
                return true;
        return false;
    };
    EXPECT_TRUE(has(utf8(g_dist) + "\\swlink-tool.jar;" + utf8(g_dist) + "\\swlink64.jar;" +
                    utf8(g_dist) + "\\picocli.jar"));
    EXPECT_TRUE(has("com.vorn.swlink.LauncherChannel"));
    // The rest came through the channel, which only this JVM could open.
    EXPECT_EQ(j.channel, "open");
    EXPECT_EQ(j.props["swlink.library"], utf8(g_dist) + "\\swlink64.dll");
    EXPECT_EQ(j.props["swlink.log"], utf8(log));
    EXPECT_EQ(j.props["swlink.lines"].rfind(utf8(log_dir) + "\\swlink-run-", 0), 0u)
        << j.props["swlink.lines"];
    EXPECT_EQ(j.props["swlink.out"].rfind("\\\\.\\pipe\\swlink-", 0), 0u) << j.props["swlink.out"];
    // Redirected: no live line, no terminal.
    EXPECT_EQ(j.props["swlink.tty"], "0");
    EXPECT_EQ(j.props["swlink.tty_err"], "0");

    // The library's lines and libcurl's trace are in the log, once, after
    // the run's header; the run's files are gone.
    const std::string text = read_file(log);
    EXPECT_EQ(count_of(text, "=== "), 1u) << text;
    EXPECT_EQ(count_of(text, "library line of the stand-in"), 1u) << text;
    EXPECT_EQ(count_of(text, "--- libcurl trace"), 1u) << text;
    EXPECT_EQ(count_of(text, "* libcurl trace of the stand-in"), 1u) << text;
    EXPECT_LT(text.find("=== "), text.find("library line"));
    EXPECT_TRUE(run_files().empty());

    // A tool that appended its lines itself, while the launcher still held
    // the files open, marks them: they are not appended again.
    set(L"SWL_FAKE_JAVA_MERGE", L"1");
    swlink(L"info 10.0.0.5");
    EXPECT_EQ(count_of(read_file(log), "library line of the stand-in"), 2u) << read_file(log);
    EXPECT_TRUE(run_files().empty());
}

// The run's header names the command as typed, on one line whatever it holds.
TEST_F(SwlinkExe, LogHeaderIsOneLine) {
    swlink(L"\"info\n=== forged\r\" 10.0.0.5");
    const std::string text = read_file(log);
    EXPECT_EQ(count_of(text, "\n=== forged"), 0u) << text;
    EXPECT_EQ(count_of(text, "swlink info?=== forged? (pid "), 1u) << text;
}

TEST_F(SwlinkExe, KilledRunsCollectedAtTheNextLaunch) {
    ASSERT_TRUE(CreateDirectoryW(log_dir.c_str(), nullptr));
    // A run killed outright: its lines and trace; one whose tool had
    // appended them; the output files of a run whose batch job was stopped.
    write_file(log_dir + L"\\swlink-run-11.lines", "line of a killed run\r\n");
    write_file(log_dir + L"\\swlink-run-11.trace", "* trace of a killed run\r\n");
    write_file(log_dir + L"\\swlink-run-12.lines", "already in the log\r\n");
    write_file(log_dir + L"\\swlink-run-12.lines.merged", "");
    write_file(log_dir + L"\\swlink-run-13.out", "never shown\r\n");
    write_file(log_dir + L"\\swlink-run-13.err", "never shown\r\n");

    const cmd_result r = swlink(L"info 10.0.0.5");
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.out.find("never shown"), std::string::npos);
    const std::string text = read_file(log);
    EXPECT_EQ(count_of(text, "line of a killed run"), 1u) << text;
    EXPECT_EQ(count_of(text, "* trace of a killed run"), 1u) << text;
    EXPECT_EQ(count_of(text, "already in the log"), 0u) << text;
    EXPECT_TRUE(run_files().empty());
}

// A run still going holds its lines file open without delete sharing, and
// Windows refuses to rename such a file: another launch must leave the
// run's lines alone.
TEST_F(SwlinkExe, LiveRunLeftAlone) {
    set(L"SWL_FAKE_JAVA_HOLD", L"4000");
    DeleteFileW(record.c_str());
    started_cmd first = start_cmd(launcher() + L" info 10.0.0.5", work, scratch, L"first");
    for (int i = 0; i < 200 && !recorded().ran; ++i)
        Sleep(50);
    set(L"SWL_FAKE_JAVA_HOLD", nullptr);
    swlink(L"info 10.0.0.6");
    EXPECT_EQ(count_of(read_file(log), "library line of the stand-in"), 1u)
        << "only the second run's";
    const cmd_result r = finish_cmd(first);
    EXPECT_EQ(r.out, "tool output of the stand-in: Gr\xc3\xbc\xc3\x9f\xc3\xa9 \xe2\x82\xac\n");
    EXPECT_EQ(count_of(read_file(log), "library line of the stand-in"), 2u) << read_file(log);
    EXPECT_TRUE(run_files().empty());
}

// Killed outright, the launcher takes its JVM with it, as killing the
// launched program kills the JVM on Linux: no command goes on unwatched.
TEST_F(SwlinkExe, JvmEndsWithTheLauncher) {
    set(L"SWL_FAKE_JAVA_HOLD", L"30000");
    DeleteFileW(record.c_str());
    started_cmd s = start_cmd(launcher() + L" info 10.0.0.5", work, scratch, L"killed");
    for (int i = 0; i < 200 && recorded().pid == 0; ++i)
        Sleep(50);
    set(L"SWL_FAKE_JAVA_HOLD", nullptr);
    const DWORD pid = recorded().pid;
    ASSERT_NE(pid, 0u);
    HANDLE jvm = OpenProcess(SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(jvm, nullptr);
    ASSERT_TRUE(TerminateProcess(s.pi.hProcess, 1));
    EXPECT_EQ(WaitForSingleObject(jvm, 10000), WAIT_OBJECT_0) << "the JVM outlived its launcher";
    TerminateProcess(jvm, 1);
    CloseHandle(jvm);
    finish_cmd(s);
}

TEST_F(SwlinkExe, LogWhereSwlinkLogSaysAndRotated) {
    const std::wstring mine = scratch + L"\\my logs";
    ASSERT_TRUE(CreateDirectoryW(mine.c_str(), nullptr));
    set(L"SWLINK_LOG", (mine + L"\\run.log").c_str());
    swlink(L"info 10.0.0.5");
    EXPECT_EQ(count_of(read_file(mine + L"\\run.log"), "library line of the stand-in"), 1u);
    EXPECT_FALSE(exists(log));
    set(L"SWLINK_LOG", nullptr);

    // Past 8 MiB the log becomes swlink.log.1.
    ASSERT_TRUE(CreateDirectoryW(log_dir.c_str(), nullptr));
    write_file(log, std::string(8 * 1024 * 1024 + 1, 'x'));
    swlink(L"info 10.0.0.5");
    EXPECT_EQ(read_file(log + L".1").size(), size_t(8 * 1024 * 1024 + 1));
    const std::string text = read_file(log);
    EXPECT_LT(text.size(), 4096u);
    EXPECT_EQ(count_of(text, "library line of the stand-in"), 1u);
}

struct pacing_case {
    const char* name;
    const wchar_t* typed;
    const char* wait;  // SWLINK64_SWEEP_WAIT_MS, or null for unset
    const char* tries; // SWLINK64_SWEEP_TRIES
    const char* probes = nullptr; // SWLINK64_SEARCH_PROBES
};

TEST_F(SwlinkExe, PacingAndProbesHandedToTheLibrary) {
    const pacing_case cases[] = {
        {"long_options", L"sweep 10.0.0.0/24 --timeout 500 --retries 2", "500", "3"},
        {"joined_and_equals", L"sweep 10.0.0.1 10.0.0.9 -t0750 -r=004", "750", "5"},
        {"equals_long", L"--json sweep --list 10.0.0.1,10.0.0.2 --timeout=100", "100", nullptr},
        {"quoted_equals", L"sweep 10.0.0.0/30 \"--retries=0\"", nullptr, "1"},
        {"not_numbers", L"sweep 10.0.0.0/30 -t 1234567 -r abc", nullptr, nullptr},
        {"other_command", L"info 10.0.0.5 -t 5", nullptr, nullptr},
        {"after_double_dash", L"sweep 10.0.0.0/30 -- -t 5", nullptr, nullptr},
        {"discover_probes", L"discover --probes 3", nullptr, nullptr, "3"},
        {"discover_probes_equals", L"--json discover --port 50000 --probes=02", nullptr, nullptr, "2"},
        {"discover_takes_no_pacing", L"discover -t 500 -r 2 --probes 4", nullptr, nullptr, "4"},
        {"sweep_takes_no_probes", L"sweep 10.0.0.0/30 --probes 3", nullptr, nullptr, nullptr},
        {"probes_after_double_dash", L"discover -- --probes 3", nullptr, nullptr, nullptr},
    };
    for (const pacing_case& c : cases) {
        SCOPED_TRACE(c.name);
        swlink(c.typed);
        const java_record j = recorded();
        ASSERT_TRUE(j.ran);
        auto value = [&](const char* name) -> std::string {
            auto it = j.env.find(name);
            return it == j.env.end() ? "(unset)" : it->second;
        };
        EXPECT_EQ(value("SWLINK64_SWEEP_WAIT_MS"), c.wait ? c.wait : "(unset)");
        EXPECT_EQ(value("SWLINK64_SWEEP_TRIES"), c.tries ? c.tries : "(unset)");
        EXPECT_EQ(value("SWLINK64_SEARCH_PROBES"), c.probes ? c.probes : "(unset)");
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: swlink_exe_test.exe UNPACKED_FOLDER FAKE_JAVA_EXE\n");
        return 2;
    }
    g_dist = argv[1];
    g_fake_java = argv[2];
    return RUN_ALL_TESTS();
}
