// The management workers from many threads at once against a simulated site,
// each thread on its own device with the ARP pin around every command, as the
// native methods run them; built also under ThreadSanitizer, where a JVM
// cannot run. Device I answers its network request with I (a site fault).
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "arp/neighbour_pin.h"
#include "host/process_slots.h"
#include "ops/management.h"
#include "site_env.h"

namespace {

using namespace swl;
using site_env::site_value;

// Fifty threads each run the same eleven-step script against their own device, and the statuses
// they collect are compared with a list worked out from the device's index. Rows of the site's
// table become devices, workload turns a device into "step status" strings, and expected builds
// the matching strings, so a mismatch shows which step differed. The steps build on one another:
// an account is added, used, given a second password, given its first one back and removed, with a
// login after each change. A separate test takes the device after those fifty and checks the
// status and the printed line of a handshake that fails.
struct device {
    int index = 0;
    std::string ip, mac, host_ip;
};

// A row without one of these columns makes at() throw, and an index that is not a number makes
// stoi throw, so a malformed table fails loudly. With no table at all the result is empty and the
// size assertions in the tests stop the run.
std::vector<device> site_devices() {
    std::vector<device> out;
    for (const site_env::row& r : site_env::device_rows())
        out.push_back({std::stoi(r.at("index")), r.at("ip"), r.at("mac"), r.at("host_ip")});
    return out;
}

class site_workers : public ::testing::Test {
  protected:
    // Runs once before the tests start a thread. libcurl's global setup belongs ahead of
    // concurrent use, and the scheme slot is shared by the whole process.
    static void SetUpTestSuite() {
        curl_global_init(CURL_GLOBAL_ALL);
        url_scheme.store("https");
    }
    const int port = std::atoi(site_value("SWL_SITE_PORT").c_str());
    const std::string user = site_value("SWL_SITE_USER"),
                      password = site_value("SWL_SITE_PASSWORD");
    const std::vector<device> devices = site_devices();

    // Every command of one thread, each as "step status".
    std::vector<std::string> workload(const device& d) const {
        const char* ip = d.ip.c_str();
        const std::string i = std::to_string(d.index), account = "u" + i, first = "p" + i,
                          second = "q" + i, address = "10.9." + i + ".1";
        std::vector<std::string> got;
        auto step = [&](const char* what, auto&& command) {
            neighbour_pin pin(ip, d.mac.c_str(), d.host_ip.c_str(), 10);
            got.push_back(std::string(what) + " " + std::to_string(command()));
        };
        const char* u = user.c_str();
        const char* p = password.c_str();
        step("verify", [&] { return verify_password(ip, port, u, p, 10); });
        step("add", [&] {
            return cmd_add_account(ip, port, u, p, account.c_str(), first.c_str(), 1, 2, 10);
        });
        step("verify_new",
             [&] { return verify_password(ip, port, account.c_str(), first.c_str(), 10); });
        step("register", [&] { return cmd_register_session(ip, port, u, p, 1000 + d.index, 10); });
        step("network", [&] {
            network_record rec =
                fill_network_record(address.c_str(), "255.255.0.0", "", "", "", uint8_t(d.index));
            return cmd_modify_network(ip, port, u, p, rec, 10);
        });
        step("change", [&] {
            return cmd_change_account(ip, port, u, p,
                                      fill_password_change(account.c_str(), second.c_str()), 10);
        });
        step("verify_changed",
             [&] { return verify_password(ip, port, account.c_str(), second.c_str(), 10); });
        step("modify", [&] {
            return cmd_change_account(
                ip, port, u, p, fill_account_modify(account.c_str(), first.c_str(), 2, 2), 10);
        });
        step("verify_modified",
             [&] { return verify_password(ip, port, account.c_str(), first.c_str(), 10); });
        step("remove", [&] { return cmd_remove_account(ip, port, u, p, account.c_str(), 10); });
        step("verify_removed",
             [&] { return verify_password(ip, port, account.c_str(), first.c_str(), 10); });
        return got;
    }

    static std::vector<std::string> expected(const device& d) {
        return {"verify 0",
                "add 0",
                "verify_new 0",
                "register 0",
                "network " + std::to_string(d.index),
                "change 0",
                "verify_changed 0",
                "modify 0",
                "verify_modified 0",
                "remove 0",
                "verify_removed -4"};
    }
};

TEST_F(site_workers, FiftyThreadsFiftyDevices) {
    ASSERT_GE(devices.size(), 50u) << "run inside a site of 50 devices";
    // Sized before the threads start, so each thread writes to its own element and the vector is
    // never resized under them; no lock is needed.
    std::vector<std::vector<std::string>> results(50);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < 50; ++k)
        threads.emplace_back([&, k] { results[k] = workload(devices[k]); });
    for (std::thread& t : threads)
        t.join();
    for (size_t k = 0; k < 50; ++k)
        EXPECT_EQ(expected(devices[k]), results[k]) << "device " << devices[k].index;
}

// The one line the password check writes of its own, on a failed handshake.
TEST_F(site_workers, FailedHandshakeIsLogged) {
    ASSERT_GE(devices.size(), 51u) << "device 51 answers its handshake with an empty body";
    // Position 50 is the fifty-first row, the first one the fifty-thread test leaves alone.
    const device& d = devices[50];
    ::testing::internal::CaptureStdout();
    const int rc = verify_password(d.ip.c_str(), port, user.c_str(), password.c_str(), 5);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(-32, rc);
    EXPECT_NE(std::string::npos, out.find("ret=-32\n")) << out;
}

} // namespace
