// The library on faulty links of a simulated site: a probe lost and found
// again by a repeat, transfers cut by a partition or a reset in their
// middle, a sweep under loss. The faults are the site's own (sim/site link),
// switched from this process while the call runs; the calls are the C++
// workers the native methods run, in the site's host namespace.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery/bcast_search.h"
#include "discovery/search_dev.h"
#include "discovery/unicast_search.h"
#include "host/process_slots.h"
#include "ops/do_config_import.h"
#include "ops/do_firmware_upgrade.h"
#include "ops/fw_device_registry.h"
#include "ops/fw_progress_sink.h"
#include "platform/udp_socket.h"
#include "site_env.h"
#include "transport/stream_upload.h"
#include "transport/upload_source_registry.h"

namespace {

using namespace swl;
using site_env::site_value;
using clock_type = std::chrono::steady_clock;

struct device {
    std::string index, ip, mac12, host_ip, control;
};

std::vector<device> site_devices() {
    std::vector<device> out;
    for (const site_env::row& r : site_env::device_rows())
        out.push_back({r.at("index"), r.at("ip"), r.at("mac12"), r.at("host_ip"), r.at("control")});
    return out;
}

std::string command_output(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

// sim/site link for this site; true when it succeeded.
bool site_link(const std::string& target, const std::string& faults) {
    const std::string cmd = std::string(SWL_SITE_TOOL) + " link --name " +
                            site_value("SWL_SITE_NAME") + " " + target + " " + faults;
    return std::system(cmd.c_str()) == 0;
}

std::string control(const device& d, const std::string& command) {
    return site_env::control_reply(d.control, command);
}

// The "firmware" or "config" member of the device's state line, as text.
std::string state_member(const device& d, const std::string& name) {
    const std::string state = control(d, "state");
    const size_t at = state.find("\"" + name + "\":");
    if (at == std::string::npos)
        return "missing";
    const size_t value = at + name.size() + 3;
    const size_t end = state.find(state.compare(value, 4, "null") == 0 ? "," : "}", value);
    return state.substr(value, end == std::string::npos ? std::string::npos : end - value);
}

bool pinned(const device& d) {
    return command_output("ip -4 neigh show " + d.ip + " nud permanent").find("lladdr") !=
           std::string::npos;
}

std::mutex found_lock;
std::vector<search_dev> found;
void collect(const search_dev* dev) {
    std::lock_guard<std::mutex> hold(found_lock);
    found.push_back(*dev);
}

std::atomic<int> progress_records{0};
void counting_sink(const char* text, size_t /*length*/, const char* upload) {
    std::string record;
    if (fw_progress_record(text, upload, record))
        ++progress_records;
}

class LinkFaults : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (site_value("SWL_SITE_NAME").empty())
            GTEST_SKIP() << "not inside a simulated site";
        curl_global_init(CURL_GLOBAL_ALL);
        url_scheme.store("https");
        ASSERT_TRUE(upload_source_registry_create());
        ASSERT_TRUE(fw_device_registry_create());
        progress_sink.store(&counting_sink);
    }
    const int port = std::atoi(site_value("SWL_SITE_PORT").c_str());
    const int disc_port = std::atoi(site_value("SWL_SITE_DISC_PORT").c_str());
    const std::string user = site_value("SWL_SITE_USER"),
                      password = site_value("SWL_SITE_PASSWORD");
    const std::vector<device> devices = site_devices();
};

uint32_t addr_of(const std::string& text) {
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    return a.s_addr;
}

// Device 1's link drops everything when the search starts and heals while
// it runs: only a repeat of the probe reaches it. Every device gives one
// record, however many probes it answered.
TEST_F(LinkFaults, LostProbeRecoveredByARepeat) {
    ASSERT_GE(devices.size(), 3u);
    struct row {
        const char* name;
        int probes;
        bool first_found;
    };
    const std::vector<row> rows = {
        {"one_probe_loses_it", 1, false},
        {"repeats_find_it", search_probes_max, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(site_link("--device 1", "partition"));
        std::vector<udp_socket> table;
        table.push_back(udp_socket::open_bound(addr_of(site_value("SWL_SITE_HOST_IP"))));
        ASSERT_TRUE(table[0].valid());
        found.clear();
        int rc = -2;
        // The heal is started first and held at the site's lock (which
        // `link` takes, retrying every 0.1 s) until the first probe has
        // gone; so it lands soon after, however slow the machine is to start
        // the command: well before the last repeat, 0.4 s in.
        const int lock = open(("/run/swl-site/.lock-" + site_value("SWL_SITE_NAME")).c_str(),
                              O_RDWR | O_CLOEXEC);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        bool healed = false;
        std::thread heal([&] { healed = site_link("--device 1", "clear"); });
        std::this_thread::sleep_for(std::chrono::seconds(1));
        testing::internal::CaptureStdout();
        std::thread search([&] { rc = bcast_search(table, disc_port, &collect, r.probes); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        close(lock);
        search.join();
        heal.join();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(healed);
        EXPECT_EQ(rc, 0);
        std::map<std::string, int> records;
        for (const search_dev& d : found) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &d.ip, text, sizeof text);
            ++records[text];
        }
        std::map<std::string, int> want;
        for (const device& d : devices)
            if (d.index != "1" || r.first_found)
                want[d.ip] = 1;
        EXPECT_EQ(records, want);
    }
}

// A call cut in its middle by a partition that outlasts its timeout, or by
// a reset: it fails (never a success), within its bound, and leaves no pin,
// no upload-source entry, the user's file whole, and nothing half-taken on
// the device.
TEST_F(LinkFaults, TransfersCutMidway) {
    ASSERT_GE(devices.size(), 4u);
    const std::string image = ::testing::TempDir() + "swl-faults.img";
    // 3 s at the devices' read rate below: well inside the timeout on a
    // clean link, so only the fault can end the call.
    constexpr size_t image_size = 300000;
    {
        std::ofstream out(image, std::ios::binary);
        out << std::string(image_size, 'i');
    }
    const std::string config = ::testing::TempDir() + "swl-faults.cfg";
    {
        std::ofstream out(config, std::ios::binary);
        for (int i = 0; out.tellp() < 300000; ++i)
            out << "key" << i << "=value\n";
    }

    constexpr int timeout = 6;
    struct row {
        const char* name;
        size_t which; // index into devices
        const char* device_fault;
        const char* link_fault; // set this long into the call
        double after_s;
        // The call, and its bound in seconds: the sum of its steps.
        std::function<int(const device&)> call;
        int bound_s;
        // Most seconds from the fault to the call's end.
        double ends_within_s;
        const char* kept; // the device state that must not change
    };
    const std::vector<row> rows = {
        {"partition_mid_upload", 1, "firmware:slow-read=100000", "partition", 1.5,
         [&](const device& d) {
             return firmware_upgrade(d.ip.c_str(), port, d.mac12.c_str(), d.host_ip.c_str(),
                                     user.c_str(), password.c_str(), image.c_str(), timeout);
         },
         4 * timeout, timeout + 2.0, "firmware"},
        {"reset_mid_upload", 2, "firmware:slow-read=100000", "reset", 1.5,
         [&](const device& d) {
             return firmware_upgrade(d.ip.c_str(), port, d.mac12.c_str(), d.host_ip.c_str(),
                                     user.c_str(), password.c_str(), image.c_str(), timeout);
         },
         4 * timeout, 2.0, "firmware"},
        {"reset_mid_import", 3, "import:slow-read=100000", "reset", 1.5,
         [&](const device& d) {
             return do_config_import(d.ip.c_str(), port, config.c_str(), user.c_str(),
                                     password.c_str(), 10);
         },
         import_handshake_timeout + 2 * 10, 2.0, "config"},
    };

    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const device& d = devices[r.which];
        ASSERT_EQ(control(d, std::string("fault add ") + r.device_fault).rfind("ok", 0), 0u);
        const std::string kept_before = state_member(d, r.kept);
        const std::string target = "--device " + d.index;
        std::atomic<bool> faulted{false};
        clock_type::time_point fault_at{};
        const auto start = clock_type::now();
        std::thread fault([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(r.after_s));
            fault_at = clock_type::now();
            faulted = site_link(target, r.link_fault);
        });
        testing::internal::CaptureStdout();
        const int rc = r.call(d);
        const auto end = clock_type::now();
        testing::internal::GetCapturedStdout();
        fault.join();
        ASSERT_TRUE(faulted);
        const double took = std::chrono::duration<double>(end - start).count();
        const double after_fault = std::chrono::duration<double>(end - fault_at).count();

        std::printf("%s: rc %d after %.2f s, %.2f s after the fault\n", r.name, rc, took,
                    after_fault);
        EXPECT_NE(rc, 0) << "a cut transfer reported as a success";
        EXPECT_GT(after_fault, 0.0) << "the call ended before its fault";
        EXPECT_LE(took, r.bound_s + 2.0) << "the call outlived its bound";
        EXPECT_LE(after_fault, r.ends_within_s) << "rc " << rc;
        EXPECT_FALSE(pinned(d)) << "a pin left behind";
        EXPECT_FALSE(upload_source_registered(d.ip.c_str())) << "an upload source left behind";

        ASSERT_TRUE(site_link(target, "clear"));
        control(d, "fault clear");
        EXPECT_EQ(state_member(d, r.kept), kept_before) << "the device took a cut transfer";
    }
    std::ifstream left(image, std::ios::binary | std::ios::ate);
    EXPECT_EQ(size_t(left.tellg()), image_size) << "the user's image was touched";
    std::remove(image.c_str());
    std::remove(config.c_str());
}

// The bytes device `index` (1-based) has received on its command port, as
// its kernel counts them; -1 when it has no connection.
long long device_intake(int index, int port) {
    // The site starts its devices first, in order: line I of pids is device I.
    std::ifstream pids(site_value("SWL_SITE_DIR") + "/pids");
    std::string line;
    for (int i = 0; i < index; ++i)
        if (!std::getline(pids, line))
            return -1;
    const std::string pid = line.substr(0, line.find(' '));
    const std::string out = command_output("nsenter -t " + pid + " -n ss -tinH state established '( sport = :" +
                                           std::to_string(port) + " )'");
    const size_t at = out.find("bytes_received:");
    return at == std::string::npos ? -1 : std::atoll(out.c_str() + at + 15);
}

std::mutex timeline_lock;
std::vector<std::pair<clock_type::time_point, int>> progress_timeline;
void timeline_sink(const char* text, size_t /*length*/, const char* upload) {
    std::string record;
    if (!fw_progress_record(text, upload, record))
        return;
    const size_t at = record.find("<progress>");
    std::lock_guard<std::mutex> hold(timeline_lock);
    progress_timeline.emplace_back(clock_type::now(), std::atoi(record.c_str() + at + 10));
}

// Over a capped, delayed link each progress record follows what the device
// has really taken in: the device reaches a record's percent within 2 s of
// it (the bytes the connection still holds are not the device's yet).
TEST_F(LinkFaults, ProgressFollowsIntakeUnderACap) {
    ASSERT_GE(devices.size(), 5u);
    const device& d = devices[4];
    const std::string image = ::testing::TempDir() + "swl-progress.img";
    constexpr size_t image_size = 600000; // about 5 s at 1 Mb/s
    {
        std::ofstream out(image, std::ios::binary);
        out << std::string(image_size, 'p');
    }
    ASSERT_TRUE(site_link("--device " + d.index, "cap=1M,delay=100+25"));
    progress_timeline.clear();
    progress_sink.store(&timeline_sink);
    std::vector<std::pair<clock_type::time_point, long long>> intake;
    std::atomic<bool> uploading{true};
    std::thread sampler([&] {
        for (int i = 0; i < 600 && uploading; ++i) {
            const long long got = device_intake(std::atoi(d.index.c_str()), port);
            intake.emplace_back(clock_type::now(), got);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    testing::internal::CaptureStdout();
    const int rc = firmware_upgrade(d.ip.c_str(), port, d.mac12.c_str(), d.host_ip.c_str(),
                                    user.c_str(), password.c_str(), image.c_str(), 30);
    const auto done = clock_type::now();
    testing::internal::GetCapturedStdout();
    uploading = false;
    sampler.join();
    progress_sink.store(&counting_sink);
    ASSERT_TRUE(site_link("--device " + d.index, "clear"));
    std::remove(image.c_str());
    EXPECT_EQ(rc, 0);

    const double body = double(image_size + firmware_request_size);
    std::lock_guard<std::mutex> hold(timeline_lock);
    EXPECT_GE(progress_timeline.size(), 3u);
    for (const auto& [when, percent] : progress_timeline) {
        // When the device first held the record's share; the end of the call
        // when it held it only as the connection closed.
        clock_type::time_point reached = done;
        for (const auto& [at, bytes] : intake)
            if (bytes >= 0 && double(bytes) >= body * percent / 100.0) {
                reached = at;
                break;
            }
        const double lead = std::chrono::duration<double>(reached - when).count();
        EXPECT_LE(lead, 2.0) << "a record of " << percent << " % ran ahead of the device";
    }
}

// Every device's link loses 5 % each way: with the default tries every
// device answers its ping.
TEST_F(LinkFaults, SweepUnderLoss) {
    ASSERT_TRUE(site_link("--device all", "loss=5"));
    setenv("SWLINK64_SWEEP_WAIT_MS", "500", 1);
    std::vector<const char*> texts;
    for (const device& d : devices)
        texts.push_back(d.ip.c_str());
    testing::internal::CaptureStdout();
    const int rc = unicast_search(texts.data(), int32_t(texts.size()), port, 100);
    const std::string log = testing::internal::GetCapturedStdout();
    unsetenv("SWLINK64_SWEEP_WAIT_MS");
    ASSERT_TRUE(site_link("--device all", "clear"));
    EXPECT_EQ(rc, 0);
    int failed = 0;
    for (const device& d : devices) {
        EXPECT_NE(log.find("dst = " + d.ip + "\n"), std::string::npos) << d.ip << " never answered";
        if (log.find("Failed to get_info() of " + d.ip + ":") != std::string::npos)
            ++failed;
    }
    // Their single attempt may lose to the loss; measured in bench/, not asserted.
    std::printf("information queries failed under loss: %d of %zu\n", failed, devices.size());
}

} // namespace
