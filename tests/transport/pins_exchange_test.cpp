// Pinned exchanges on several threads while the pins file is replaced under
// them: every exchange sees a whole version of the file, and the pin lets
// through a server whose CA nobody trusts.
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "https_fixture.h"
#include "pem_key.h"
#include "status.h"
#include "transport/cmd_endpoint.h"
#include "transport/curl_handle.h"
#include "transport/device_pin.h"
#include "transport/reply_buffer.h"
#include "transport/stream_upload.h"
#include "transport/upload_source_registry.h"
#include "wire.h"

namespace swl::test {
namespace {

// Written beside the file and renamed over it, as the tool writes it.
void replace_file(const std::string& path, const std::string& text) {
    // POSIX rename swaps the name in one step, so a reader that opens the pins file gets the old
    // text or the new text in full. Writing to the path directly would let a concurrent exchange
    // read a truncated file.
    const std::string next = path + ".next";
    std::FILE* f = std::fopen(next.c_str(), "w");
    // A failed ASSERT returns from this helper alone; the calling test runs on with whatever the
    // file held before.
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    ASSERT_EQ(std::rename(next.c_str(), path.c_str()), 0);
}

// A folder of its own in XDG_CONFIG_HOME for the pins file, removed after.
struct pins_folder {
    pins_folder() {
        char pattern[] = "/tmp/swl-pins-exchange.XXXXXX";
        // mkdtemp writes the chosen name into the array, which is why the pattern is not a string
        // literal. If it fails, pins stays empty, and that is how a test can tell.
        if (mkdtemp(pattern) == nullptr)
            return;
        dir = pattern;
        folder = dir + "/swlink64";
        pins = folder + "/pins";
        mkdir(folder.c_str(), 0700);
        // The environment belongs to the whole process, so two of these objects alive at once
        // would both point the lookup at the later folder.
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    // rmdir takes only empty folders, so the files go first, then the inner folder, then the outer
    // one. The variable is unset, not put back to an earlier value.
    ~pins_folder() {
        unsetenv("XDG_CONFIG_HOME");
        std::remove(pins.c_str());
        std::remove((pins + ".next").c_str());
        rmdir(folder.c_str());
        rmdir(dir.c_str());
    }
    std::string dir, folder, pins;
};

// Deleter for a unique_ptr, which does not call it for a null pointer, so a failed tmpfile never
// reaches fclose.
struct file_closer {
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
    const std::string key = pem_key::pin_of(cert_path("other.pem"));
    ASSERT_FALSE(key.empty());
    // 43 digits and one "=" make 44 characters, the base64 length of a 32-byte SHA-256 digest. The
    // key is well formed, so the row fails on comparing keys and not on a line the parser ignores.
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
    // One server serves all the rows, yet exchange_right_key and stream_right_key each expect one
    // request at the end, so the check relies on the request list starting empty for each row.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        replace_file(folder.pins, r.pins);
        foreign.script([](const std::string&) { return scripted_reply{message(tag_info, "")}; });
        int status;
        ::testing::internal::CaptureStdout();
        if (r.via == path::exchange) {
            tlv_ptr request = empty_request(tag_info);
            tlv_elem* raw = nullptr;
            // raw starts as null and is handed to a tlv_ptr straight after the call, so a reply is
            // released at the end of the block.
            status = cmd_exchange(&raw, "127.0.0.1", foreign.port(), request.get(), 5);
            tlv_ptr reply(raw);
        } else {
            std::unique_ptr<FILE, file_closer> file(std::tmpfile());
            ASSERT_TRUE(file);
            std::fputs("image bytes", file.get());
            const std::string prefix = "vorn_cmd";
            reply_buffer reply;
            // 11 is the length of "image bytes" and has to change with that text.
            status = stream_upload(reply, "127.0.0.1", foreign.port(),
                                   reinterpret_cast<const uint8_t*>(prefix.data()),
                                   uint32_t(prefix.size()), file.get(), 11, 5, nullptr);
        }
        // Lines the log still holds must reach stdout before the capture ends, or they would be
        // missing from this row's counts.
        host_log_flush();
        const std::string log = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, r.expected) << log;
        // The short phrase is counted apart from the full line, so a mismatch line with another
        // address or key is caught too, as is a second one.
        EXPECT_EQ(count_of(log, "pinned key mismatch"), r.log.empty() ? 0u : 1u) << log;
        if (!r.log.empty()) {
            EXPECT_EQ(count_of(log, r.log), 1u) << log;
        }
        // A refused row must leave the server with no request at all, which shows that the failure
        // came before the body was sent.
        EXPECT_EQ(foreign.requests().size(), r.expected == st_ok ? 1u : 0u);
    }
}

// What a handle's TLS connection was set up with, read while it receives.
struct tls_facts {
    // The defaults of -1 are no real level or version, so a value that was not read cannot pass
    // for a setting.
    CURL* handle = nullptr;
    bool seen = false;
    bool legacy_server_connect = false;
    int security_level = -1;
    int min_version = -1;
};

// Works as libcurl's write callback, because the SSL object has to be read while the connection is
// still in use. The first call that gets the pointer records the facts; later ones only count
// bytes.
size_t note_tls_facts(char*, size_t size, size_t count, void* arg) {
    auto* facts = static_cast<tls_facts*>(arg);
    curl_tlssessioninfo* info = nullptr;
    // The pointer is an SSL* only when libcurl runs on OpenSSL, so the backend is checked before
    // the cast. If a check fails, seen stays false and the test stops there.
    if (!facts->seen && curl_easy_getinfo(facts->handle, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK &&
        info != nullptr && info->backend == CURLSSLBACKEND_OPENSSL && info->internals != nullptr) {
        SSL* ssl = static_cast<SSL*>(info->internals);
        facts->seen = true;
        facts->legacy_server_connect = (SSL_get_options(ssl) & SSL_OP_LEGACY_SERVER_CONNECT) != 0;
        facts->security_level = SSL_get_security_level(ssl);
        facts->min_version = int(SSL_get_min_proto_version(ssl));
    }
    // libcurl takes any other count as a write error and aborts the transfer.
    return size * count;
}

// The legacy word lowers the settings of its own address's handle, on the
// handle's own TLS context; a pin without it, and an unpinned address,
// keep OpenSSL's defaults.
TEST(pinned_exchange, legacy_lowers_that_handle_alone) {
    url_scheme.store("https");
    loopback_server foreign("other"), trusted;
    ASSERT_TRUE(foreign.valid() && trusted.valid());
    const std::string key = pem_key::pin_of(cert_path("other.pem"));
    pins_folder folder;
    // A fresh context, untouched by the handles under test, tells which security level this
    // OpenSSL build starts with.
    SSL_CTX* plain = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(plain, nullptr);
    const int default_level = SSL_CTX_get_security_level(plain);
    SSL_CTX_free(plain);
    // Debian builds its OpenSSL with security level 2 (the Windows build keeps
    // upstream's 1: windows_legacy); the legacy setting names its own, 0.
    EXPECT_EQ(default_level, 2);

    struct row {
        const char* name;
        std::string pins;
        const loopback_server& server;
        bool legacy;
    };
    const row rows[] = {
        {"pinned_legacy", "127.0.0.1 " + key + " legacy\n", foreign, true},
        {"pinned_without_the_word", "127.0.0.1 " + key + "\n", foreign, false},
        {"unpinned_beside_a_legacy_pin", "127.0.0.2 " + key + " legacy\n", trusted, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        replace_file(folder.pins, r.pins);
        // The cast is valid because both servers are declared as non-const objects; only the row's
        // reference is const.
        const_cast<loopback_server&>(r.server).script(
            [](const std::string&) { return scripted_reply{message(tag_info, "")}; });
        char url[cmd_endpoint_size];
        ASSERT_TRUE(format_cmd_endpoint(url, "127.0.0.1", r.server.port()));
        // The le32(8) is the size of what follows it inside the root: one element header of two
        // 4-byte words, tag and length 0. The whole body is 8 + 16 = 24 bytes.
        const std::string body = "vorn_cmd" + le32(tag_root) + le32(8) + le32(tag_info) + le32(0);
        curl_easy_ptr handle(curl_easy_init());
        CURL* h = handle.get();
        reply_buffer received;
        device_pin pin;
        tls_facts facts;
        facts.handle = h;
        // The body contains zero bytes, so its size is given explicitly; libcurl would otherwise
        // measure it with strlen. CURLOPT_POSTFIELDS keeps the pointer without copying, so body
        // must live until the transfer is over.
        ASSERT_EQ(set_exchange_options(h, url, 5, received,
                                       [&](CURLcode& first) {
                                           set_option(h, CURLOPT_POSTFIELDSIZE, long(body.size()),
                                                      first);
                                           set_option(h, CURLOPT_POSTFIELDS, body.data(), first);
                                       }),
                  CURLE_OK);
        ASSERT_EQ(set_pin_options(h, "127.0.0.1", pin), CURLE_OK);
        // Set after the library's own options, since the last value given to a handle counts. The
        // reply bytes therefore go to the callback and not into received.
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &note_tls_facts);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &facts);
        ::testing::internal::CaptureStdout();
        const CURLcode rc = curl_easy_perform(h);
        const std::string log = ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(rc, CURLE_OK) << pin.error << log;
        ASSERT_TRUE(facts.seen);
        EXPECT_EQ(pin.legacy, r.legacy);
        EXPECT_EQ(facts.legacy_server_connect, r.legacy);
        EXPECT_EQ(facts.security_level, r.legacy ? 0 : default_level);
        // Without the legacy word the check is only that the minimum is not TLS 1.0, so it does
        // not depend on which newer default is in force.
        if (r.legacy)
            EXPECT_EQ(facts.min_version, TLS1_VERSION);
        else
            EXPECT_NE(facts.min_version, TLS1_VERSION);
    }
}

// Four threads make five exchanges each while a fifth thread keeps replacing the file. Every
// version pins the same key, so all 20 exchanges must succeed whichever version they read.
TEST(pinned_exchange, pins_file_replaced_while_threads_exchange) {
    url_scheme.store("https");
    loopback_server foreign("other");
    ASSERT_TRUE(foreign.valid());
    foreign.script([](const std::string&) { return scripted_reply{message(tag_info, "")}; });
    const std::string key = pem_key::pin_of(cert_path("other.pem"));
    ASSERT_FALSE(key.empty());

    pins_folder folder;
    ASSERT_FALSE(folder.pins.empty());
    const std::string& pins = folder.pins;
    // A first version has to be in place before any thread starts; an exchange that found no file
    // would be refused as unpinned.
    replace_file(pins, "127.0.0.1 " + key + "\n");

    std::atomic<bool> writing{true};
    std::thread writer([&] {
        // The limit ends the writer after 2000 rounds of at least 2 ms, about 4 s or more. The
        // last version then stays in place and still holds the pin.
        for (int i = 0; writing && i < 2000; ++i) {
            // The changing comment line makes each version a different text, while the pin line
            // stays the same.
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
                // Request and reply belong to one thread and one round; the threads share only the
                // server, the counter and the pins file.
                if (cmd_exchange(&raw, "127.0.0.1", foreign.port(), request.get(), 5) == st_ok)
                    ++good;
                tlv_ptr reply(raw);
            }
        });
    for (auto& t : threads)
        t.join();
    // The flag is cleared only after the exchanging threads are joined, so replacing does not stop
    // early on its account.
    writing = false;
    writer.join();
    host_log_flush();
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(good.load(), 20) << log;
    // "ignored" is the word logged for a pins line that does not parse, so a count of zero shows
    // that no exchange met a half-written line.
    EXPECT_EQ(count_of(log, "ignored"), 0u) << log;

    // Without the file the same server is refused again, as every unpinned one is.
    std::remove(pins.c_str());
    tlv_ptr request = empty_request(tag_info);
    auto out = run_exchange("127.0.0.1", foreign.port(), request.get(), 5);
    EXPECT_EQ(out.status, st_fail);
    // Error 60 is libcurl's failed peer verification. The newline in the pattern keeps a longer
    // number from matching.
    EXPECT_EQ(count_of(out.log, "curl error 60\n"), 1u) << out.log;
}

} // namespace
} // namespace swl::test
