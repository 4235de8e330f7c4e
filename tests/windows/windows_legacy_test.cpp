// Old switches from the Windows build, against a site whose device 1 is
// modern, device 2 speaks TLS 1.0 alone with a self-signed SHA-1
// certificate of a 1024-bit RSA key, device 3 speaks TLS 1.0 alone with a
// certificate of the site's CA (trusted: the host's bundle fills ROOT), and
// device 4 has a certificate like device 2's on TLS 1.2. The cross-built
// OpenSSL has a default security level of its own (upstream's 1, where
// Debian's build has 2); the legacy setting names its level, so it behaves
// as on Linux.
#include <gtest/gtest.h>

#include <windows.h>

#include <direct.h>
#include <openssl/ssl.h>

#include <cstdio>
#include <string>

#include "host/process_slots.h"
#include "pem_key.h"
#include "transport/session.h"
#include "wine_host.h"

#if defined(OPENSSL_NO_TLS1) || defined(OPENSSL_NO_TLS1_1) || defined(OPENSSL_NO_TLS1_METHOD)
#error "the cross-built OpenSSL must keep TLS 1.0 and 1.1 for devices pinned as legacy"
#endif

namespace swl {
namespace {

using swl_test::device_ip;
using swl_test::env;
using swl_test::stdout_capture;

struct handshake {
    int status;
    std::string log;
};

handshake handshake_with(const std::string& ip) {
    session_id id{};
    stdout_capture capture;
    const int rc = get_session_id(id, ip.c_str(), std::atoi(env("SWL_SITE_PORT").c_str()), 5);
    return {rc, capture.finish()};
}

TEST(LegacyTls, DefaultSecurityLevelIsUpstreamsAndTheLegacyListLowersIt) {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG, nullptr);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(SSL_CTX_get_security_level(ctx), 1);
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0"), 1);
    EXPECT_EQ(SSL_CTX_get_security_level(ctx), 0);
    SSL_CTX_free(ctx);
}

TEST(LegacyTls, OnlyALegacyPinReachesAnOldSwitchAndLowersNothingElse) {
    if (env("SWL_SITE_NAME").empty())
        GTEST_SKIP() << "not inside a simulated site";
    url_scheme.store("https");
    const std::string modern = device_ip("1"), old = device_ip("2"), old_protocol = device_ip("3"),
                      weak = device_ip("4");
    const std::string dir = env("SWL_SITE_DIR");
    const std::string old_key = pem_key::pin_of(dir + "/dev/2/legacy.pem"),
                      weak_key = pem_key::pin_of(dir + "/dev/4/legacy.pem");
    ASSERT_FALSE(old_key.empty());

    // A pins file of this run's own, found through APPDATA (Wine's Z: is the
    // Unix root).
    const std::string config = "Z:/tmp/swl-wlegacy-" + std::to_string(GetCurrentProcessId());
    _mkdir(config.c_str());
    _mkdir((config + "/swlink64").c_str());
    SetEnvironmentVariableA("APPDATA", config.c_str());
    const std::string pins = config + "/swlink64/pins";
    auto write_pins = [&](const std::string& text) {
        std::FILE* f = std::fopen(pins.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    };

    handshake h = handshake_with(old);
    EXPECT_EQ(h.status, -1);
    EXPECT_NE(h.log.find("curl error 60\n"), std::string::npos) << h.log;
    EXPECT_NE(h.log.find("it also speaks TLS 1.0, which needs the pin's legacy setting"),
              std::string::npos)
        << h.log;

    write_pins(old + " " + old_key + "\n");
    h = handshake_with(old);
    EXPECT_EQ(h.status, -1);
    EXPECT_NE(h.log.find("curl error 35\n"), std::string::npos) << h.log;
    EXPECT_NE(h.log.find("TLS handshake with " + old + " failed: the device offers TLS 1.0"),
              std::string::npos)
        << h.log;

    write_pins(old + " " + old_key + " legacy\n" + weak + " " + weak_key + "\n");
    h = handshake_with(old);
    EXPECT_EQ(h.status, 0) << h.log;
    h = handshake_with(weak);
    EXPECT_EQ(h.status, 0) << "a weak certificate on TLS 1.2 needs the pin alone: " << h.log;

    // After the legacy exchange, the same process.
    h = handshake_with(modern);
    EXPECT_EQ(h.status, 0) << h.log;
    h = handshake_with(old_protocol);
    EXPECT_EQ(h.status, -1);
    EXPECT_NE(h.log.find("curl error 35\n"), std::string::npos) << h.log;

    write_pins(old + " sha256//" + std::string(43, 'A') + "= legacy\n");
    h = handshake_with(old);
    EXPECT_EQ(h.status, -1);
    EXPECT_NE(h.log.find("pinned key mismatch for " + old), std::string::npos) << h.log;

    std::remove(pins.c_str());
    _rmdir((config + "/swlink64").c_str());
    _rmdir(config.c_str());
}

} // namespace
} // namespace swl
