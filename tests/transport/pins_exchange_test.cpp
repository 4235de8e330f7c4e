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
#include "transport/reply_buffer.h"
#include "transport/stream_upload.h"
#include "transport/upload_source_registry.h"
#include "wire.h"

namespace swl::test {
namespace {

// Both tests start a server whose certificate is not from the trusted CA, compute the hash of its
// key from the certificate file, and write that hash into a pins file the library finds through
// XDG_CONFIG_HOME. One test walks through right, wrong and unrelated pins on both request paths;
// the other keeps replacing the file while four threads exchange. The pins folder must exist
// before the first exchange, since its constructor sets the variable that leads the library to the
// file.
std::string key_of(const std::string& pem_path) {
    std::FILE* pem = std::fopen(pem_path.c_str(), "r");
    X509* cert = pem ? PEM_read_X509(pem, nullptr, nullptr, nullptr) : nullptr;
    if (pem)
        std::fclose(pem);
    char key[key_hash_size];
    const bool ok = key_hash_of(cert, key);
    X509_free(cert);
    // An empty string reports a failed hash; both tests assert against it before they use the key.
    return ok ? std::string("sha256//") + key : std::string();
}

// Written beside the file and renamed over it, as the tool writes it.
void replace_file(const std::string& path, const std::string& text) {
    // The new text is complete and closed before the rename, which replaces the name in one step
    // within a folder. A reader that opens the path gets the old text or the new one, never a
    // part. A failed ASSERT here leaves only this function, so the caller goes on.
    const std::string next = path + ".next";
    std::FILE* f = std::fopen(next.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
}

// A folder of its own in XDG_CONFIG_HOME for the pins file, removed after.
struct pins_folder {
    pins_folder() {
        // mkdtemp writes the final name into this array, so it cannot be a string literal. If it
        // fails, all three strings stay empty, which the tests detect through pins.
        char pattern[] = "/tmp/swl-pins-exchange.XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        dir = pattern;
        folder = dir + "/swlink64";
        pins = folder + "/pins";
        mkdir(folder.c_str(), 0700);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    ~pins_folder() {
        unsetenv("XDG_CONFIG_HOME");
        // Files go before folders, because rmdir takes only empty ones. The ".next" file is left
        // over only when a rename did not happen.
        std::remove(pins.c_str());
        std::remove((pins + ".next").c_str());
        rmdir(folder.c_str());
        rmdir(dir.c_str());
    }
    std::string dir, folder, pins;
};

struct file_closer {
    // unique_ptr does not call its deleter for a null pointer, so a failed tmpfile never reaches
    // fclose.
    void operator()(FILE* f) const { std::fclose(f); }
};

// Both ways a request reaches a device, the plain exchange and the streamed
// upload: a wrong key fails before any request is sent, with the line that
// names both keys; the right one lets the untrusted server through.
TEST(pinned_exchange, key_decides_on_both_paths) {
    url_scheme.store("https");
    ASSERT_TRUE(upload_source_registry_create());
    loopback_server foreign("other");
    ASSERT_TRUE(foreign.valid());
    const std::string key = key_of(cert_path("other.pem"));
    ASSERT_FALSE(key.empty());
    // Well formed on purpose: 43 base64 digits and one '=' are the length of a 32-byte SHA-256
    // hash. The line therefore parses, and it is the comparison with the presented key that fails.
    const std::string wrong = "sha256//" + std::string(43, 'A') + "=";
    pins_folder folder;
    ASSERT_FALSE(folder.pins.empty());

    enum class path { exchange, stream };
    struct row {
        const char* name;
        path via;
        std::string pins;
        int expected;
        std::string log; // expected once; empty: no mismatch line
    };
    const std::string mismatch =
        "pinned key mismatch for 127.0.0.1: pinned " + wrong + ", presented " + key + "\n";
    const row rows[] = {
        {"exchange_right_key", path::exchange, "127.0.0.1 " + key + "\n", st_ok, ""},
        {"exchange_wrong_key", path::exchange, "127.0.0.1 " + wrong + "\n", st_fail, mismatch},
        {"exchange_other_address_pinned", path::exchange, "127.0.0.2 " + key + "\n", st_fail, ""},
        {"stream_right_key", path::stream, "127.0.0.1 " + key + "\n", st_ok, ""},
        {"stream_wrong_key", path::stream, "127.0.0.1 " + wrong + "\n", st_fail, mismatch},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The file changes for each row within one process, so a row passes only if the library
        // notices the new text and does not go on using the pins of the row before.
        replace_file(folder.pins, r.pins);
        // Scripting also clears the recorded requests, so the count at the end of the row covers
        // this row alone.
        foreign.script([](const std::string&) { return scripted_reply{message(tag_info, "")}; });
        int status;
        ::testing::internal::CaptureStdout();
        if (r.via == path::exchange) {
            tlv_ptr request = empty_request(tag_info);
            tlv_elem* raw = nullptr;
            status = cmd_exchange(&raw, "127.0.0.1", foreign.port(), request.get(), 5);
            // Takes over the element only to free it; the row checks the status and the log.
            tlv_ptr reply(raw);
        } else {
            std::unique_ptr<FILE, file_closer> file(std::tmpfile());
            ASSERT_TRUE(file);
            std::fputs("image bytes", file.get());
            const std::string prefix = "vorn_cmd";
            reply_buffer reply;
            // 11 is the number of bytes in "image bytes", written to the file above.
            status = stream_upload(reply, "127.0.0.1", foreign.port(),
                                   reinterpret_cast<const uint8_t*>(prefix.data()),
                                   uint32_t(prefix.size()), file.get(), 11, 5, nullptr);
        }
        host_log_flush();
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, r.expected) << log;
        // Counting the bare phrase first catches a mismatch line with other keys or a second one;
        // the full text is then compared only where one is expected.
        EXPECT_EQ(count_of(log, "pinned key mismatch"), r.log.empty() ? 0u : 1u) << log;
        if (!r.log.empty()) {
            EXPECT_EQ(count_of(log, r.log), 1u) << log;
        }
        // A refused server must not have seen the request at all: the three failing rows expect 0
        // recorded requests, the two good ones 1.
        EXPECT_EQ(foreign.requests().size(), r.expected == st_ok ? 1u : 0u);
    }
}

TEST(pinned_exchange, pins_file_replaced_while_threads_exchange) {
    url_scheme.store("https");
    loopback_server foreign("other");
    ASSERT_TRUE(foreign.valid());
    foreign.script([](const std::string&) { return scripted_reply{message(tag_info, "")}; });
    const std::string key = key_of(cert_path("other.pem"));
    ASSERT_FALSE(key.empty());

    pins_folder folder;
    ASSERT_FALSE(folder.pins.empty());
    const std::string& pins = folder.pins;
    replace_file(pins, "127.0.0.1 " + key + "\n");

    std::atomic<bool> writing{true};
    std::thread writer([&] {
        // Ends when the flag is cleared, or after 2000 versions, which take at least 4 seconds
        // with the 2 ms pauses.
        for (int i = 0; writing && i < 2000; ++i) {
            // The version comment changes the text each time while the pin stays the same, so a
            // failed exchange points to a bad read of the file and not to a different pin.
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
    // Cleared only after the exchange threads have joined, so the writer does not stop early on
    // their account. Both joins come before the capture ends, so no thread is still logging then.
    writing = false;
    writer.join();
    host_log_flush();
    const std::string log = ::testing::internal::GetCapturedStdout();
    // Four threads with five exchanges each make 20. A file read half written could also show up
    // as an "ignored" line from the parser, hence the second check.
    EXPECT_EQ(good.load(), 20) << log;
    EXPECT_EQ(count_of(log, "ignored"), 0u) << log;

    // Without the file the same server is refused again, as every unpinned one is.
    std::remove(pins.c_str());
    tlv_ptr request = empty_request(tag_info);
    auto out = run_exchange("127.0.0.1", foreign.port(), request.get(), 5);
    EXPECT_EQ(out.status, st_fail);
    // curl's error 60 means that the peer certificate failed verification: with no pin, the
    // ordinary CA check decides again.
    EXPECT_EQ(count_of(out.log, "curl error 60\n"), 1u) << out.log;
}

} // namespace
} // namespace swl::test
