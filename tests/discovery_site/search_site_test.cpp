// The broadcast search's own sockets, waits and log lines in a simulated
// site, run in the site's host namespace (run_in_site.sh): every interface
// there is a test one. Records are collected through the report seam; the
// JVM tests cover their delivery to Java.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "codec/tags.h"
#include "discovery/bcast_search.h"
#include "discovery/interface_search.h"
#include "discovery/search_dev.h"
#include "platform/sockets_layer.h"
#include "platform/udp_socket.h"
#include "wire_bytes.h"

namespace swl {
namespace {

using wire_bytes::bytes;
using wire_bytes::element;
using wire_bytes::put_le32;
using wire_bytes::text;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

struct site_device {
    std::string ip, mac12;
};

// devices.tsv of the site: index ns ip mac12 ...
std::vector<site_device> site_devices() {
    std::vector<site_device> out;
    std::ifstream in(env("SWL_SITE_DEVICES_TSV"));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream row(line);
        std::string index, ns, ip, mac12;
        row >> index >> ns >> ip >> mac12;
        out.push_back({ip, mac12});
    }
    return out;
}

uint32_t addr_of(const std::string& text) {
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    return a.s_addr;
}

std::string mac_line(const std::string& mac12) {
    std::string line = "Mac_Address:";
    for (size_t i = 0; i < 12; i += 2) {
        line += ' ';
        for (char c : mac12.substr(i, 2))
            line += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return line + "\n";
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class SearchSite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (env("SWL_SITE_NAME").empty())
            GTEST_SKIP() << "not inside a simulated site";
    }
    const std::string host_ip = env("SWL_SITE_HOST_IP");
    const int disc_port = std::atoi(env("SWL_SITE_DISC_PORT").c_str());
};

// Log lines and results of whole searches.
TEST_F(SearchSite, LogLinesAndResults) {
    const std::vector<site_device> devices = site_devices();
    ASSERT_FALSE(devices.empty());
    std::string every_mac;
    for (const site_device& d : devices)
        every_mac += mac_line(d.mac12);
    const std::string long_entry = host_ip + std::string(16 - host_ip.size(), ' ');

    struct row {
        const char* name;
        std::function<int()> run;
        int result;
        std::string exact_output; // when not empty, the whole output
        std::string each_once;    // lines that must each occur once
    };
    const std::vector<row> rows = {
        {"sockets_layer_refused",
         [&] {
             sockets_layer_refuse_start_for_test(true);
             const int rc = interface_search(disc_port, nullptr);
             sockets_layer_refuse_start_for_test(false);
             return rc;
         },
         -1, "Error initialising WSA.\n", ""},
        {"no_interface_matches",
         [&] { return search_by_interface_list(disc_port, {"10.9.9.9"}, 1); }, -1,
         "tmp=10.9.9.9\niplist[0]=10.9.9.9\nSelect error! Errno=22\n", ""},
        {"count_zero", [&] { return search_by_interface_list(disc_port, {host_ip}, 0); }, -1,
         "tmp=" + host_ip + "\niplist[0]=" + host_ip + "\nSelect error! Errno=22\n", ""},
        {"entries_without_address",
         [&] {
             return search_by_interface_list(
                 disc_port, {std::nullopt, long_entry, "not-an-address", host_ip}, 3);
         },
         -1,
         "tmp=" + long_entry + "\niplist[1]=\ntmp=not-an-address\niplist[2]=not-an-address\ntmp=" +
             host_ip + "\niplist[3]=" + host_ip + "\nSelect error! Errno=22\n",
         ""},
        {"probe_refused_by_the_kernel", [&] { return interface_search(0, nullptr); }, -1,
         "UDP broadcast search failed. Errno=22\n", ""},
        {"every_sender_resolved", [&] { return interface_search(disc_port, nullptr); }, 0, "",
         every_mac},
        {"count_beyond_list_clamped",
         [&] { return search_by_interface_list(disc_port, {host_ip}, 100); }, 0, "", every_mac},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const int starts = sockets_layer_start_count();
        testing::internal::CaptureStdout();
        const int rc = r.run();
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, r.result);
        if (!r.exact_output.empty()) {
            EXPECT_EQ(out, r.exact_output);
        }
        std::istringstream lines(r.each_once);
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(occurrences(out, line + "\n"), 1u) << line << " in:\n" << out;
        EXPECT_EQ(sockets_layer_start_count(), starts) << "sockets layer left started";
    }
}

// Crafted datagrams straight to a search socket: which are taken.
// Root over a discovery container naming the row in its model, with an
// unknown filler field of `filler` bytes; `skew` bends the root's length.
bytes answer(const std::string& model, size_t filler = 0, int skew = 0,
             const std::string& location = "") {
    bytes fields = element(tag_model, text(model));
    if (!location.empty()) {
        const bytes l = element(tag_location, text(location));
        fields.insert(fields.end(), l.begin(), l.end());
    }
    if (filler > 0) {
        const bytes f = element(0x1000777, bytes(filler, 'f'));
        fields.insert(fields.end(), f.begin(), f.end());
    }
    const bytes container = element(tag_discovery, fields);
    bytes msg;
    put_le32(msg, tag_root);
    put_le32(msg, uint32_t(int64_t(container.size()) + skew));
    msg.insert(msg.end(), container.begin(), container.end());
    return msg;
}
// The filler that makes answer(model, filler) exactly `total` bytes long.
size_t filler_for(const std::string& model, size_t total) {
    return total - answer(model).size() - 8;
}

std::mutex collected_lock;
std::vector<search_dev> collected;
void collect(const search_dev* dev) {
    const std::lock_guard<std::mutex> hold(collected_lock);
    collected.push_back(*dev);
}

TEST_F(SearchSite, DatagramsTakenOrDropped) {
    struct row {
        const char* name;
        bytes datagram;
        bool taken;
    };
    bytes cut = answer("cut_consistent_prefix", filler_for("cut_consistent_prefix", 1024));
    cut.resize(1032, 'z'); // the first 1024 bytes are a whole message by themselves
    bytes short_7 = answer("seven_bytes");
    short_7.resize(7);
    const std::vector<row> rows = {
        {"good", answer("good"), true},
        {"length_one_more", answer("length_one_more", 0, 1), false},
        {"length_one_less", answer("length_one_less", 0, -1), false},
        {"seven_bytes", short_7, false},
        {"header_only", bytes{'N', 'R', 'O', 'V', 0, 0, 0, 0}, false},
        {"exactly_the_room", answer("exactly_the_room", filler_for("exactly_the_room", 1024)),
         true},
        {"one_past_the_room", answer("one_past_the_room", filler_for("one_past_the_room", 1028)),
         false},
        {"cut_consistent_prefix", cut, false},
        {"long_location", answer("long_location", 0, 0, std::string(256, 'L')), true},
        {"short_after_long", answer("short_after_long"), true},
    };

    // One search socket on the host interface; the probe goes to the discard
    // port, where nothing answers, so only these datagrams arrive.
    std::vector<udp_socket> table;
    table.push_back(udp_socket::open_bound(addr_of(host_ip)));
    ASSERT_TRUE(table[0].valid());
    EXPECT_GE(table[0].receive_buffer_size(), udp_receive_buffer_bytes);
    uint32_t local = 0;
    uint16_t port = 0;
    ASSERT_EQ(table[0].local_address(&local, &port), 0);
    udp_socket sender = udp_socket::open_bound(addr_of(host_ip));
    for (const row& r : rows)
        ASSERT_EQ(sender.send_to(r.datagram.data(), r.datagram.size(), local, port),
                  long(r.datagram.size()))
            << r.name;

    collected.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(bcast_search(table, 9, &collect), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(out, "Mac_Address: "),
              size_t(std::count_if(rows.begin(), rows.end(), [](const row& r) { return r.taken; })))
        << "one lookup per answer taken, none for a datagram dropped";

    std::vector<std::string> want, got;
    for (const row& r : rows)
        if (r.taken)
            want.push_back(r.name);
    for (const search_dev& d : collected) {
        got.push_back(d.model);
        EXPECT_EQ(d.ip, local) << d.model << ": ip is the datagram's source";
        EXPECT_EQ(d.svrflag, 1) << d.model;
        EXPECT_EQ(std::string(d.location),
                  d.model == std::string("long_location") ? std::string(256, 'L') : std::string())
            << d.model;
    }
    EXPECT_EQ(got, want);
}

// Repeated probes: how many go and how far apart (each one's broadcast also
// reaches a listener of the host's own), and which answers are delivered.
TEST_F(SearchSite, RepeatedProbes) {
    // The probe's port: a listener of ours that counts the probes.
    const int listener = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    socklen_t len = sizeof any;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&any), &len), 0);
    const int probe_port = ntohs(any.sin_port);

    struct row {
        const char* name;
        int probes;
        size_t sockets;
        std::vector<std::string> sent; // models, each sent to every socket from one address
        std::vector<std::string> delivered;
    };
    const std::vector<row> rows = {
        {"one_probe_delivers_every_answer", 1, 1, {"a", "again", "b"}, {"a", "again", "b"}},
        {"repeats_deliver_a_sender_once", 3, 1, {"a", "again", "b"}, {"a"}},
        {"once_per_socket", 3, 2, {"a", "again"}, {"a", "a"}},
        {"clamped_to_the_most", 9, 1, {"a"}, {"a"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<udp_socket> table;
        for (size_t i = 0; i < r.sockets; ++i) {
            table.push_back(udp_socket::open_bound(addr_of(host_ip)));
            ASSERT_TRUE(table.back().valid());
        }
        udp_socket sender = udp_socket::open_bound(addr_of(host_ip));
        for (const udp_socket& s : table) {
            uint32_t local = 0;
            uint16_t port = 0;
            ASSERT_EQ(s.local_address(&local, &port), 0);
            for (const std::string& model : r.sent) {
                const bytes datagram = answer(model);
                ASSERT_EQ(sender.send_to(datagram.data(), datagram.size(), local, port),
                          long(datagram.size()));
            }
        }
        collected.clear();
        testing::internal::CaptureStdout();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(bcast_search(table, probe_port, &collect, r.probes), 0);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        testing::internal::GetCapturedStdout();

        std::vector<std::string> got;
        for (const search_dev& d : collected)
            got.push_back(d.model);
        EXPECT_EQ(got, r.delivered);

        // Every probe reached the listener, from each socket.
        const int sent = std::min(r.probes, search_probes_max);
        char buf[2048];
        int probes = 0;
        while (recv(listener, buf, sizeof buf, MSG_DONTWAIT) > 0)
            ++probes;
        EXPECT_EQ(probes, sent * int(r.sockets));
        // The last probe goes (sent - 1) gaps in, and has its half second.
        EXPECT_GE(took, (sent - 1) * search_probe_gap_ms / 1000.0 + search_silence_ms / 1000.0);
    }
    close(listener);
}

// The variable's values: a number in range is taken, anything else is 1.
TEST_F(SearchSite, ProbesVariable) {
    struct row {
        const char* value; // nullptr: unset
        int probes;
        std::string line;
    };
    const std::vector<row> rows = {
        {nullptr, 1, ""},
        {"3", 3, "search probes: SWLINK64_SEARCH_PROBES=3\n"},
        {"5", 5, "search probes: SWLINK64_SEARCH_PROBES=5\n"},
        {"0", 1, "search probes: SWLINK64_SEARCH_PROBES=0 is not a number in 1..5: 1\n"},
        {"6", 1, "search probes: SWLINK64_SEARCH_PROBES=6 is not a number in 1..5: 1\n"},
        {"2x", 1, "search probes: SWLINK64_SEARCH_PROBES=2x is not a number in 1..5: 1\n"},
        {"", 1, "search probes: SWLINK64_SEARCH_PROBES= is not a number in 1..5: 1\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "unset");
        if (r.value)
            setenv(search_probes_variable, r.value, 1);
        else
            unsetenv(search_probes_variable);
        testing::internal::CaptureStdout();
        EXPECT_EQ(read_search_probes(), r.probes);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), r.line);
    }
    unsetenv(search_probes_variable);
}

// True only in the site's host namespace, the one place where this test may
// edit the neighbour table and send as other addresses: its interfaces are
// the loopback and the site's host ones, nothing else.
bool in_site_host_namespace() {
    if (env("SWL_SITE_HOST_IF").empty())
        return false;
    std::vector<std::string> names, want = {"lo", env("SWL_SITE_HOST_IF")};
    if (!env("SWL_SITE_HOST_IF2").empty())
        want.push_back(env("SWL_SITE_HOST_IF2"));
    if (struct if_nameindex* list = if_nameindex()) {
        for (struct if_nameindex* i = list; i->if_index != 0; ++i)
            names.push_back(i->if_name);
        if_freenameindex(list);
    }
    std::sort(names.begin(), names.end());
    std::sort(want.begin(), want.end());
    return names == want;
}

int sh(const std::string& cmd) {
    return std::system(cmd.c_str());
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

// One datagram that seems to come from `from` (any address: a transparent
// socket, root in the host namespace), sent to the search socket over the
// loopback route, so no device is involved in the sending.
bool send_as(const std::string& from, const bytes& datagram, uint32_t to, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    sockaddr_in src{}, dst{};
    src.sin_family = dst.sin_family = AF_INET;
    src.sin_addr.s_addr = addr_of(from);
    dst.sin_addr.s_addr = to;
    dst.sin_port = htons(port);
    const bool sent =
        setsockopt(fd, SOL_IP, IP_TRANSPARENT, &on, sizeof on) == 0 &&
        bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0 &&
        sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&dst),
               sizeof dst) == ssize_t(datagram.size());
    close(fd);
    return sent;
}

std::vector<std::string> split_commas(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty())
            out.push_back(part);
    return out;
}

std::string mac12_of(const uint8_t (&mac)[6]) {
    char text[13];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3],
                  mac[4], mac[5]);
    return text;
}

// Answers whose senders the host's neighbour table knows, does not know yet,
// or can never know: each answer gets the hardware address the kernel finds
// for its source, a datagram that is no answer costs no lookup at all, and an
// answer whose lookup is still open does not hold up those after it.
TEST_F(SearchSite, EachAnswerGetsItsSendersHardwareAddress) {
    ASSERT_TRUE(in_site_host_namespace());
    const std::vector<site_device> devices = site_devices();
    const std::vector<std::string> silent = split_commas(env("SWL_SITE_SILENT"));
    ASSERT_GE(devices.size(), 3u);
    ASSERT_GE(silent.size(), 2u);
    const std::string host_if = env("SWL_SITE_HOST_IF");
    std::string host_mac = command_output("cat /sys/class/net/" + host_if + "/address");
    host_mac.erase(std::remove(host_mac.begin(), host_mac.end(), ':'), host_mac.end());
    host_mac.erase(std::remove(host_mac.begin(), host_mac.end(), '\n'), host_mac.end());
    const std::string pinned_mac = "020000009902";
    const std::string zeros = "000000000000";
    bytes one_byte{0x4E};

    struct row {
        const char* name;
        std::string from;
        bytes datagram;  // a good answer names its row in its model
        std::string mac; // the record's hardware address; empty: no record
    };
    // Sent in this order; the one that never resolves goes first.
    const std::vector<row> rows = {
        {"never_resolves", silent[1], answer("never_resolves"), zeros},
        {"one_byte", silent[0], one_byte, ""},
        {"length_one_more", silent[0], answer("length_one_more", 0, 1), ""},
        {"header_only", silent[0], bytes{'N', 'R', 'O', 'V', 0, 0, 0, 0}, ""},
        {"no_entry_yet", devices[0].ip, answer("no_entry_yet"), devices[0].mac12},
        {"same_device_again", devices[0].ip, answer("same_device_again"), devices[0].mac12},
        {"pinned_entry", devices[1].ip, answer("pinned_entry"), pinned_mac},
        {"dropped_from_a_device", devices[2].ip, answer("dropped", 0, -1), ""},
        {"after_a_dropped_one", devices[2].ip, answer("after_a_dropped_one"), devices[2].mac12},
        {"host_itself", host_ip, answer("host_itself"), host_mac},
        {"off_every_subnet", "192.0.2.1", answer("off_every_subnet"), zeros},
    };

    // The host knows none of the senders but the pinned one; the devices
    // still know the host, so they answer its ARP requests.
    ASSERT_EQ(sh("ip -4 neigh flush all"), 0);
    ASSERT_EQ(sh("ip neigh replace " + devices[1].ip + " lladdr 02:00:00:00:99:02 dev " + host_if +
                 " nud permanent"),
              0);

    std::vector<udp_socket> table;
    table.push_back(udp_socket::open_bound(addr_of(host_ip)));
    ASSERT_TRUE(table[0].valid());
    uint32_t local = 0;
    uint16_t port = 0;
    ASSERT_EQ(table[0].local_address(&local, &port), 0);
    for (const row& r : rows)
        ASSERT_TRUE(send_as(r.from, r.datagram, local, port)) << r.name;

    collected.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(bcast_search(table, 9, &collect), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    sh("ip neigh del " + devices[1].ip + " dev " + host_if);

    std::map<std::string, std::string> want, got;
    std::vector<std::string> want_lines, got_lines;
    for (const row& r : rows) {
        if (r.mac.empty())
            continue;
        want[r.name] = r.mac;
        want_lines.push_back(mac_line(r.mac));
    }
    for (const search_dev& d : collected)
        got[d.model] = mac12_of(d.resolved_mac);
    EXPECT_EQ(got, want);
    EXPECT_EQ(collected.size(), want.size()) << "one record per answer";
    ASSERT_FALSE(collected.empty());
    EXPECT_EQ(std::string(collected.back().model), "never_resolves")
        << "an open lookup held up the answers after it";

    // One line per record, each with the record's address.
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Mac_Address: ", 0) == 0)
            got_lines.push_back(line + "\n");
    std::sort(got_lines.begin(), got_lines.end());
    std::sort(want_lines.begin(), want_lines.end());
    EXPECT_EQ(got_lines, want_lines) << out;

    // Nothing was asked of the kernel for a sender of nothing but bad
    // datagrams; the device it had to ask about is now known.
    EXPECT_EQ(command_output("ip -4 neigh show " + silent[0] + " nud all"), "");
    std::string colon_mac;
    for (size_t i = 0; i < 12; i += 2)
        colon_mac += (i ? ":" : "") + devices[0].mac12.substr(i, 2);
    EXPECT_NE(command_output("ip -4 neigh show " + devices[0].ip).find("lladdr " + colon_mac),
              std::string::npos);
}

// Two searches at once from two threads, as two Java threads may start them:
// each sees every device on its own sockets.
TEST_F(SearchSite, TwoSearchesAtOnce) {
    const std::vector<site_device> devices = site_devices();
    collected.clear();
    int results[2] = {-2, -2};
    testing::internal::CaptureStdout();
    {
        std::thread a([&] { results[0] = interface_search(disc_port, nullptr, &collect); });
        std::thread b([&] { results[1] = interface_search(disc_port, nullptr, &collect); });
        a.join();
        b.join();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    std::map<uint32_t, int> seen;
    for (const search_dev& d : collected)
        ++seen[d.ip];
    std::map<uint32_t, int> want;
    for (const site_device& d : devices)
        want[addr_of(d.ip)] = 2;
    EXPECT_EQ(seen, want);
}

} // namespace
} // namespace swl
