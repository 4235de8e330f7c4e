// The Windows layer against a simulated site (sim/site run, --two-bridges):
// the program and Wine's server in the site's host namespace, whose
// interfaces are the only ones they see. Records come through the report
// seams.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/interface_search.h"
#include "discovery/ip_search_devices.h"
#include "discovery/search_dev.h"
#include "platform/interface_table.h"
#include "platform/icmp_socket.h"
#include "platform/sockets_layer.h"
#include "platform/windows/icmp_helper.h"
#include "wine_host.h"

namespace swl {
namespace {

using swl_test::env;

struct site_device {
    std::string ip, mac12, host_ip;
};

// devices.tsv: index ns ip mac12 mac port control record_dir net host_ip ...
std::vector<site_device> site_devices() {
    std::vector<site_device> out;
    std::ifstream in(env("SWL_SITE_DEVICES_TSV"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream row(line);
        std::string index, ns, ip, mac12, mac, port, control, record_dir, net, host_ip;
        row >> index >> ns >> ip >> mac12 >> mac >> port >> control >> record_dir >> net >> host_ip;
        out.push_back({ip, mac12, host_ip});
    }
    return out;
}

std::string dotted(uint32_t addr) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = addr;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string mac12_of(const uint8_t* mac) {
    char text[13];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

std::mutex found_lock;
std::vector<search_dev> found;

void collect(const search_dev* dev) {
    std::lock_guard hold(found_lock);
    found.push_back(*dev);
}

std::map<uint32_t, int> live;
std::map<uint32_t, uint32_t> host_side; // the host's own address towards each
void record_live(ping_engine&, uint32_t address, uint32_t host_address) {
    std::lock_guard hold(found_lock);
    ++live[address];
    host_side[address] = host_address;
}

class WindowsSite : public ::testing::Test {
  protected:
    void SetUp() override {
        if (env("SWL_SITE_NAME").empty())
            GTEST_SKIP() << "not inside a simulated site";
        devices_ = site_devices();
        ASSERT_FALSE(devices_.empty());
    }
    std::vector<site_device> devices_;
};

TEST_F(WindowsSite, InterfaceTableShowsBothHostInterfaces) {
    std::vector<ip_addr_row> rows;
    ASSERT_EQ(read_interface_table(rows), 0);
    for (const char* name : {"SWL_SITE_HOST_IP", "SWL_SITE_HOST_IP2"}) {
        const std::string ip = env(name);
        ASSERT_FALSE(ip.empty()) << name;
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const ip_addr_row& r) { return dotted(r.addr) == ip; }))
            << name << " " << ip;
    }
}

// Every device answers once with its own address and MAC: those behind the
// second bridge are reached only by the probe sent from the second
// interface's socket.
TEST_F(WindowsSite, BroadcastDiscoveryPerInterface) {
    found.clear();
    ASSERT_EQ(interface_search(std::atoi(env("SWL_SITE_DISC_PORT").c_str()), nullptr, &collect), 0);
    EXPECT_EQ(sockets_layer_start_count(), 0) << "the search cleans up its start";
    for (const site_device& d : devices_) {
        SCOPED_TRACE(d.ip);
        const auto n = std::count_if(found.begin(), found.end(), [&](const search_dev& r) { return dotted(r.ip) == d.ip; });
        EXPECT_EQ(n, 1);
        const auto r = std::find_if(found.begin(), found.end(), [&](const search_dev& r) { return dotted(r.ip) == d.ip; });
        if (r == found.end())
            continue;
        EXPECT_EQ(mac12_of(r->mac), d.mac12);
    }
    EXPECT_EQ(found.size(), devices_.size());
}

struct sweep_path {
    const char* name;
    bool raw_refused; // as without administrator rights: the ICMP helper carries the requests
    int socket_type;  // of what raw_icmp_open gives the sweep
};

// One socket per address in flight and the select-based wait with its wake
// socket, over raw ICMP sockets and, where those are refused, over the ICMP
// helper: every device answers its echo once either way.
TEST_F(WindowsSite, SweepFindsEveryDeviceOnEitherPath) {
    const std::vector<sweep_path> paths = {
        {"raw_sockets", false, SOCK_RAW},
        {"icmp_helper", true, SOCK_DGRAM},
    };
    sockets_layer_session layer;
    ASSERT_TRUE(layer.started());
    for (const sweep_path& path : paths) {
        SCOPED_TRACE(path.name);
        raw_icmp_refuse_raw_for_test(path.raw_refused);
        const socket_handle probe = raw_icmp_open();
        ASSERT_NE(probe, no_socket);
        int type = 0;
        int len = sizeof type;
        ASSERT_EQ(getsockopt(static_cast<SOCKET>(probe), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len), 0);
        EXPECT_EQ(type, path.socket_type);
        icmp_close(probe);

        live.clear();
        host_side.clear();
        std::vector<const char*> texts;
        for (const site_device& d : devices_)
            texts.push_back(d.ip.c_str());
        {
            const sweep_claim claim;
            sweep_hooks hooks;
            hooks.live_address_callback = &record_live;
            EXPECT_EQ(ip_search_devices(claim, texts.data(), static_cast<int32_t>(texts.size()), 100, hooks), 0);
        }
        raw_icmp_refuse_raw_for_test(false);
        for (const site_device& d : devices_) {
            in_addr a{};
            inet_pton(AF_INET, d.ip.c_str(), &a);
            EXPECT_EQ(live[a.s_addr], 1) << d.ip;
            // The host's end of the route, never the helper's loopback socket.
            const uint32_t host = ntohl(host_side[a.s_addr]);
            EXPECT_TRUE(host != 0 && (host >> 24) != 127) << d.ip << " host side " << host;
        }
        EXPECT_EQ(live.size(), devices_.size());
    }
}

} // namespace
} // namespace swl
