// Old switches in one process, through the library's own workers against
// simulated devices: device 1 is modern, device 2 speaks TLS 1.0 alone with
// a self-signed SHA-1 certificate of a 1024-bit RSA key (and reads firmware
// slowly, so that its upload shows progress), device 3 speaks TLS 1.0 alone
// with a certificate of the site's test CA, device 4 TLS 1.1 alone with a
// certificate like device 2's. A legacy pin lowers TLS for its own device's
// handles only: after legacy exchanges, the same process still speaks TLS
// 1.2 or newer to the modern device and fails the unpinned old one.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/log.h"
#include "host/process_slots.h"
#include "ops/do_config_export.h"
#include "ops/do_firmware_upgrade.h"
#include "ops/fw_device_registry.h"
#include "ops/fw_progress_sink.h"
#include "ops/management.h"
#include "pem_key.h"
#include "site_env.h"
#include "transport/session.h"
#include "transport/upload_source_registry.h"

namespace {

using namespace swl;
using site_env::site_value;

struct device {
    std::string ip, mac12, host_ip, control, dir;
};

std::vector<device> site_devices() {
    std::vector<device> out;
    for (const site_env::row& r : site_env::device_rows())
        out.push_back({r.at("ip"), r.at("mac12"), r.at("host_ip"), r.at("control"),
                       site_value("SWL_SITE_DIR") + "/dev/" + r.at("index")});
    return out;
}

// One line to a device's control socket; its whole reply.
std::string control(const device& d, const std::string& command) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return "";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", d.control.c_str());
    std::string reply;
    const std::string line = command + "\n";
    timeval wait{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The device answers each line and lets go once the client hangs up.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        write(fd, line.data(), line.size()) == ssize_t(line.size()) && shutdown(fd, SHUT_WR) == 0) {
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            reply.append(buf, size_t(n));
    }
    close(fd);
    return reply;
}

// Written beside the file and renamed over it, as the tool writes it.
void write_pins(const std::string& text) {
    const std::string folder = site_value("XDG_CONFIG_HOME") + "/swlink64";
    mkdir(folder.c_str(), 0700);
    const std::string next = folder + "/pins.next";
    std::FILE* f = std::fopen(next.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    ASSERT_EQ(chmod(next.c_str(), 0600), 0);
    ASSERT_EQ(std::rename(next.c_str(), (folder + "/pins").c_str()), 0);
}

std::string captured(const std::function<void()>& run) {
    ::testing::internal::CaptureStdout();
    run();
    host_log_flush();
    return ::testing::internal::GetCapturedStdout();
}

std::mutex records_lock;
std::vector<std::string> records;

void recording_sink(const char* text, size_t /*length*/, const char* upload) {
    std::string record;
    if (!fw_progress_record(text, upload, record))
        return;
    std::lock_guard<std::mutex> hold(records_lock);
    records.push_back(record);
}

class legacy_site : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        curl_global_init(CURL_GLOBAL_ALL);
        url_scheme.store("https");
        ASSERT_TRUE(upload_source_registry_create());
        ASSERT_TRUE(fw_device_registry_create());
        progress_sink.store(&recording_sink);
    }
    void SetUp() override {
        ASSERT_EQ(devices.size(), 4u) << "run inside a site of 4 devices";
        for (const device& d : devices)
            control(d, "clear");
    }
    int verify(const device& d) {
        return verify_password(d.ip.c_str(), port, user.c_str(), password.c_str(), 10);
    }
    const int port = std::atoi(site_value("SWL_SITE_PORT").c_str());
    const std::string user = site_value("SWL_SITE_USER"),
                      password = site_value("SWL_SITE_PASSWORD");
    const std::vector<device> devices = site_devices();
};

TEST_F(legacy_site, LegacyPinLowersItsOwnDeviceOnly) {
    const device &modern = devices[0], &old = devices[1], &old_protocol = devices[2];
    const std::string key = pem_key::pin_of(old.dir + "/legacy.pem");
    ASSERT_FALSE(key.empty());
    write_pins(old.ip + " " + key + " legacy\n");

    // The legacy device through every kind of exchange.
    EXPECT_EQ(verify(old), 0);
    const std::string exported = ::testing::TempDir() + "swl-legacy-export.cfg";
    EXPECT_EQ(do_config_export(old.ip.c_str(), port, exported.c_str(), 0, user.c_str(),
                               password.c_str(), 10),
              0);
    std::ifstream in(exported);
    EXPECT_TRUE(in.good() && in.peek() != EOF) << "nothing exported";
    std::remove(exported.c_str());
    const std::string image = ::testing::TempDir() + "swl-legacy.img";
    std::ofstream(image, std::ios::binary) << std::string(500000, 'i'); // 2.5 s at its read rate
    EXPECT_EQ(firmware_upgrade(old.ip.c_str(), port, old.mac12.c_str(), old.host_ip.c_str(),
                               user.c_str(), password.c_str(), image.c_str(), 30),
              0);
    std::remove(image.c_str());
    {
        std::lock_guard<std::mutex> hold(records_lock);
        EXPECT_GE(records.size(), 1u) << "no progress record from the legacy upload";
        for (const std::string& r : records)
            EXPECT_NE(r.find("<mac>" + old.mac12 + "</mac>"), std::string::npos) << r;
    }
    const std::string old_records = control(old, "records 0");
    EXPECT_NE(old_records.find("\"tls\":\"TLSv1\""), std::string::npos) << old_records;

    // Then, in the same process: the modern device keeps its modern TLS...
    EXPECT_EQ(verify(modern), 0);
    const std::string modern_records = control(modern, "records 0");
    EXPECT_TRUE(modern_records.find("\"tls\":\"TLSv1.3\"") != std::string::npos ||
                modern_records.find("\"tls\":\"TLSv1.2\"") != std::string::npos)
        << modern_records;
    EXPECT_EQ(modern_records.find("\"tls\":\"TLSv1\""), std::string::npos) << modern_records;

    // ...and an unpinned TLS 1.0 device with a good chain still fails.
    session_id id{};
    int rc = 0;
    const std::string log =
        captured([&] { rc = get_session_id(id, old_protocol.ip.c_str(), port, 10); });
    EXPECT_EQ(rc, -1);
    EXPECT_NE(log.find("curl error 35\n"), std::string::npos) << log;
    EXPECT_NE(
        log.find("TLS handshake with " + old_protocol.ip + " failed: the device offers TLS 1.0"),
        std::string::npos)
        << log;
    EXPECT_EQ(control(old_protocol, "count").find("ok 0"), 0u) << "sent past the handshake";
}

TEST_F(legacy_site, WrongKeyWithLegacyFailsBeforeAnythingIsSent) {
    const device& old11 = devices[3];
    const std::string key = pem_key::pin_of(old11.dir + "/legacy.pem");
    const std::string wrong = "sha256//" + std::string(43, 'A') + "=";
    write_pins(old11.ip + " " + wrong + " legacy\n");
    int rc = 0;
    const std::string log = captured([&] { rc = verify(old11); });
    EXPECT_EQ(rc, -1);
    EXPECT_NE(log.find("pinned key mismatch for " + old11.ip + ": pinned " + wrong +
                       ", presented " + key),
              std::string::npos)
        << log;
    EXPECT_EQ(control(old11, "count").find("ok 0"), 0u) << "sent past the handshake";

    write_pins(old11.ip + " " + key + " legacy\n");
    EXPECT_EQ(verify(old11), 0);
    const std::string r = control(old11, "records 0");
    EXPECT_NE(r.find("\"tls\":\"TLSv1.1\""), std::string::npos) << r;
}

} // namespace
