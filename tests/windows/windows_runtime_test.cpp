// What every cross-built test relies on from the prefix and the runtime:
// the prefix reports Windows 10, the posix-threads libstdc++ runs threads and
// mutexes, and a UTF-16 name outside any ANSI code page reaches the file
// system whole through the wide calls.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using rtl_get_version = LONG(WINAPI*)(OSVERSIONINFOW*);

TEST(WindowsRuntime, PrefixReportsWindows10) {
    // RtlGetVersion, unlike GetVersionEx, is not capped by the manifest.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    auto get_version = reinterpret_cast<rtl_get_version>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    ASSERT_NE(get_version, nullptr);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_EQ(get_version(&info), 0);
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
}

TEST(WindowsRuntime, ThreadsShareAMutex) {
    std::mutex lock;
    long count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                std::lock_guard<std::mutex> hold(lock);
                ++count;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(count, 80000);
}

TEST(WindowsRuntime, WideFileNameRoundTrips) {
    wchar_t dir[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, dir), 0u);
    // Greek, CJK and a character outside the BMP (a surrogate pair).
    const std::wstring name = std::wstring(dir) + L"swl-\u03b1\u4e16-\U0001F600.txt";
    FILE* f = _wfopen(name.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    ASSERT_GE(std::fputs("payload", f), 0);
    ASSERT_EQ(std::fclose(f), 0);

    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(name.c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    FindClose(search);
    EXPECT_EQ(std::wstring(found.cFileName), name.substr(name.find(L"swl-")));
    EXPECT_EQ(found.nFileSizeLow, 7u);
    EXPECT_TRUE(DeleteFileW(name.c_str()));
}

} // namespace
