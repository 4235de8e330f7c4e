// Pinned exchanges on several threads while the pins file is replaced under
// them: every exchange sees a whole version of the file, and the pin lets
// through a server whose CA nobody trusts.
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "https_fixture.h"
#include "status.h"
#include "transport/key_hash.h"
#include "wire.h"

namespace swl::test {
namespace {

std::string key_of(const std::string& pem_path) {
    std::FILE* pem = std::fopen(pem_path.c_str(), "r");
    X509* cert = pem ? PEM_read_X509(pem, nullptr, nullptr, nullptr) : nullptr;
    if (pem)
        std::fclose(pem);
    char key[key_hash_size];
    const bool ok = key_hash_of(cert, key);
    X509_free(cert);
    return ok ? std::string("sha256//") + key : std::string();
}

// Written beside the file and renamed over it, as the tool writes it.
void replace_file(const std::string& path, const std::string& text) {
    const std::string next = path + ".next";
    std::FILE* f = std::fopen(next.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
}

TEST(pinned_exchange, pins_file_replaced_while_threads_exchange) {
    url_scheme.store("https");
    loopback_server foreign("other");
    ASSERT_TRUE(foreign.valid());
    foreign.script([](const std::string&) { return scripted_reply{message(tag_info, "")}; });
    const std::string key = key_of(cert_path("other.pem"));
    ASSERT_FALSE(key.empty());

    char dir[] = "/tmp/swl-pins-exchange.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = std::string(dir) + "/swlink64", pins = folder + "/pins";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    setenv("XDG_CONFIG_HOME", dir, 1);
    replace_file(pins, "127.0.0.1 " + key + "\n");

    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; writing && i < 2000; ++i) {
            replace_file(pins, "# version " + std::to_string(i) + "\n127.0.0.1 " + key + "\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    ::testing::internal::CaptureStdout();
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                tlv_ptr request = empty_request(tag_info);
                tlv_elem* raw = nullptr;
                if (cmd_exchange(&raw, "127.0.0.1", foreign.port(), request.get(), 5) == st_ok)
                    ++good;
                tlv_ptr reply(raw);
            }
        });
    for (auto& t : threads)
        t.join();
    writing = false;
    writer.join();
    host_log_flush();
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(good.load(), 20) << log;
    EXPECT_EQ(count_of(log, "ignored"), 0u) << log;

    // Without the file the same server is refused again, as every unpinned one is.
    std::remove(pins.c_str());
    tlv_ptr request = empty_request(tag_info);
    auto out = run_exchange("127.0.0.1", foreign.port(), request.get(), 5);
    EXPECT_EQ(out.status, st_fail);
    EXPECT_EQ(count_of(out.log, "curl error 60\n"), 1u) << out.log;
    unsetenv("XDG_CONFIG_HOME");
    rmdir(folder.c_str());
    rmdir(dir);
}

} // namespace
} // namespace swl::test
