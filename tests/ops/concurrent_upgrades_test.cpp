// Firmware upgrades of several devices at once on the C++ workers, as the
// native method runs them (registry entry, ARP pin, streamed upload), with
// the progress sink turning lines into records on every upload thread while
// another thread's ordinary replies read as progress lines for the upgrading
// devices. Built also under ThreadSanitizer, where a JVM cannot run: the
// registry, the sink slot and the records are shared across these threads.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/process_slots.h"
#include "ops/do_firmware_upgrade.h"
#include "ops/fw_device_registry.h"
#include "ops/fw_progress_sink.h"
#include "ops/management.h"
#include "site_env.h"
#include "transport/upload_source_registry.h"

namespace {

using namespace swl;
using site_env::site_value;

struct device {
    std::string ip, mac12, host_ip, control;
};

std::vector<device> site_devices() {
    std::vector<device> out;
    for (const site_env::row& r : site_env::device_rows())
        out.push_back({r.at("ip"), r.at("mac12"), r.at("host_ip"), r.at("control")});
    return out;
}

// One line to a device's control socket; true when it answers "ok".
bool control(const device& d, const std::string& command) {
    return site_env::control_reply(d.control, command).rfind("ok", 0) == 0;
}

std::string hex_of(const std::string& text) {
    std::string out;
    char two[3];
    for (unsigned char c : text) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// Every record the sink made, with the upload it came on.
std::mutex records_lock;
std::vector<std::pair<std::string, std::string>> records;
std::atomic<int> foreign_texts{0};

void recording_sink(const char* text, size_t /*length*/, const char* upload) {
    if (upload == nullptr && std::strncmp(text, "50 ", 3) == 0)
        ++foreign_texts;
    std::string record;
    if (!fw_progress_record(text, upload, record))
        return;
    std::lock_guard<std::mutex> hold(records_lock);
    records.emplace_back(upload, record);
}

class site_upgrades : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        curl_global_init(CURL_GLOBAL_ALL);
        url_scheme.store("https");
        ASSERT_TRUE(upload_source_registry_create());
        ASSERT_TRUE(fw_device_registry_create());
        // Installed first, so the upgrades keep it instead of the host reporter.
        progress_sink.store(&recording_sink);
    }
    const int port = std::atoi(site_value("SWL_SITE_PORT").c_str());
    const std::string user = site_value("SWL_SITE_USER"),
                      password = site_value("SWL_SITE_PASSWORD");
    const std::vector<device> devices = site_devices();
};

constexpr size_t upgraders = 6;

TEST_F(site_upgrades, EachRecordIsItsOwnDevicesWhileOthersReplyWithLookalikes) {
    ASSERT_EQ(devices.size(), upgraders + 1) << "run inside a site of 7 devices";
    const device& talker = devices[upgraders];
    // The talker's login replies read as a progress line for the first upgrader.
    ASSERT_TRUE(control(talker, "fault add login:body=" + hex_of("50 " + devices[0].ip)));

    // About 2.5 s a body at the devices' read rate, so every upload has lines.
    const std::string image_path = ::testing::TempDir() + "swl-upgrade.img";
    {
        std::ofstream image(image_path, std::ios::binary);
        image << std::string(500000, 'i');
    }

    std::vector<int> results(upgraders, 99);
    std::atomic<bool> upgrading{true};
    std::vector<std::thread> threads;
    for (size_t k = 0; k < upgraders; ++k)
        threads.emplace_back([&, k] {
            const device& d = devices[k];
            results[k] = firmware_upgrade(d.ip.c_str(), port, d.mac12.c_str(), d.host_ip.c_str(),
                                          user.c_str(), password.c_str(), image_path.c_str(), 30);
        });
    std::thread talking([&] {
        for (int i = 0; i < 200 && upgrading.load(); ++i)
            verify_password(talker.ip.c_str(), port, user.c_str(), password.c_str(), 5);
    });
    for (std::thread& t : threads)
        t.join();
    upgrading = false;
    talking.join();
    std::remove(image_path.c_str());

    std::map<std::string, std::string> mac_of;
    for (size_t k = 0; k < upgraders; ++k) {
        EXPECT_EQ(results[k], 0) << devices[k].ip;
        mac_of[devices[k].ip] = devices[k].mac12;
    }
    EXPECT_GT(foreign_texts.load(), 0) << "the talker's replies reached the sink";
    std::map<std::string, int> per_device;
    std::lock_guard<std::mutex> hold(records_lock);
    for (const auto& [upload, record] : records) {
        ASSERT_TRUE(mac_of.count(upload)) << "a record from no upgrade: " << record;
        EXPECT_NE(record.find("<mac>" + mac_of[upload] + "</mac>"), std::string::npos)
            << upload << ": " << record;
        ++per_device[upload];
    }
    for (size_t k = 0; k < upgraders; ++k)
        EXPECT_GE(per_device[devices[k].ip], 1) << devices[k].ip << " had progress records";
}

} // namespace
