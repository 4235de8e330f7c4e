// The ping sweep engine in a simulated site's host namespace, driven
// directly: pacing, the in-flight limit, retries of silent addresses, one
// sweep at a time, descriptors. Its diagnostic lines are read back from
// standard output. Run by with_site.sh, which brings the site up.
#include <arpa/inet.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "discovery/ip_search_devices.h"
#include "discovery/unicast_search.h"
#include "host/process_slots.h"

namespace swl {
namespace {

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, sep);)
        if (!item.empty())
            out.push_back(item);
    return out;
}

struct site {
    std::vector<std::string> devices;
    std::vector<std::string> silent;
};

const site& the_site() {
    static const site s = [] {
        site out;
        const char* tsv = std::getenv("SWL_SITE_DEVICES_TSV");
        const char* silent = std::getenv("SWL_SITE_SILENT");
        if (tsv) {
            std::ifstream in(tsv);
            for (std::string line; std::getline(in, line);)
                if (!line.empty() && line[0] != '#')
                    out.devices.push_back(split(line, '\t').at(2));
        }
        if (silent)
            out.silent = split(silent, ',');
        return out;
    }();
    return s;
}

std::string hex_of(const std::string& text) {
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    char out[16];
    std::snprintf(out, sizeof out, "%x", a.s_addr);
    return out;
}

int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

// Standard output into a file for the length of one sweep.
class stdout_capture {
  public:
    stdout_capture() {
        std::fflush(stdout);
        saved_ = dup(1);
        file_ = std::tmpfile();
        dup2(fileno(file_), 1);
    }
    std::string finish() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        std::string text;
        std::rewind(file_);
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;)
            text.append(buf, n);
        std::fclose(file_);
        return text;
    }

  private:
    int saved_ = -1;
    FILE* file_ = nullptr;
};

// What the live-address callback saw.
std::mutex live_lock;
std::map<uint32_t, int> live_count;
std::vector<uint32_t> reply_destinations;
void record_live(ping_engine&, uint32_t address, uint32_t host_address) {
    std::lock_guard guard(live_lock);
    ++live_count[address];
    reply_destinations.push_back(host_address);
}

struct sweep_run {
    int rc = 0;
    std::string log;
    std::map<uint32_t, int> live;
    std::vector<uint32_t> destinations;
};

sweep_run run_sweep(const std::vector<std::string>& texts, live_address_fn on_live = record_live) {
    {
        std::lock_guard guard(live_lock);
        live_count.clear();
        reply_destinations.clear();
    }
    std::vector<const char*> list;
    for (const auto& t : texts)
        list.push_back(t.c_str());
    sweep_run run;
    stdout_capture capture;
    {
        const sweep_claim claim;
        sweep_hooks hooks;
        hooks.live_address_callback = on_live;
        run.rc =
            ip_search_devices(claim, list.data(), static_cast<int32_t>(list.size()), 100, hooks);
    }
    run.log = capture.finish();
    std::lock_guard guard(live_lock);
    run.live = live_count;
    run.destinations = reply_destinations;
    return run;
}

uint32_t addr_of(const std::string& text) {
    in_addr a{};
    inet_pton(AF_INET, text.c_str(), &a);
    return a.s_addr;
}

std::vector<std::string> lines_of(const std::string& log) {
    std::vector<std::string> out;
    std::stringstream in(log);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

bool starts(const std::string& line, const std::string& prefix) {
    return line.compare(0, prefix.size(), prefix) == 0;
}

int count_lines(const std::string& log, const std::string& prefix) {
    const auto lines = lines_of(log);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return starts(l, prefix); }));
}

// Requests in flight as each wait cycle found them: the cycle copies the
// tree under its lock and logs the copy's size, and every request that goes
// in flight wakes a cycle.
int peak_in_flight(const std::string& log) {
    const std::string key = "processing_task_queue size=";
    int peak = 0;
    for (const auto& line : lines_of(log))
        if (starts(line, key))
            peak = std::max(peak, std::atoi(line.c_str() + key.size()));
    return peak;
}

class SiteSweep : public ::testing::Test {
  protected:
    void SetUp() override {
        if (the_site().devices.empty())
            GTEST_SKIP() << "needs a site (run through with_site.sh)";
    }
};

// 64 silent addresses first fill every slot for six seconds, so the devices
// and loopback addresses behind them wait in the queue.
TEST_F(SiteSweep, ListOf100KeepsAtMost64InFlightAndGivesSilentAddressesFiveRequests) {
    const auto& s = the_site();
    ASSERT_GE(s.silent.size(), 64u);
    ASSERT_GE(s.devices.size(), 30u);
    std::vector<std::string> list(s.silent.begin(), s.silent.begin() + 64);
    list.insert(list.end(), s.devices.begin(), s.devices.begin() + 30);
    for (int i = 2; i <= 7; ++i)
        list.push_back("127.0.0." + std::to_string(i));
    ASSERT_EQ(list.size(), 100u);

    const int fds_before = open_descriptors();
    const auto run = run_sweep(list);
    EXPECT_EQ(run.rc, 0);
    EXPECT_EQ(open_descriptors(), fds_before) << "a socket of the sweep was left open";

    EXPECT_EQ(peak_in_flight(run.log), 64);
    for (size_t i = 64; i < list.size(); ++i)
        EXPECT_EQ(run.live.count(addr_of(list[i])) ? run.live.at(addr_of(list[i])) : 0, 1)
            << list[i];
    for (size_t i = 0; i < 64; ++i) {
        const std::string hex = hex_of(list[i]);
        EXPECT_EQ(run.live.count(addr_of(list[i])), 0u) << list[i];
        EXPECT_EQ(count_lines(run.log, "Ping " + hex + " from socket "), 5) << list[i];
        for (int retry = 1; retry <= 4; ++retry)
            EXPECT_NE(run.log.find("\n" + hex + " ping retry = " + std::to_string(retry) + "\n"),
                      std::string::npos)
                << list[i] << " retry " << retry;
        EXPECT_NE(run.log.find("\n" + hex + " ping retry = 4. Finish task\n"), std::string::npos)
            << list[i];
    }
    EXPECT_NE(run.log.find("ping response thread is finished!\n"), std::string::npos);
    EXPECT_EQ(run.log.find("Timeout! finish the thread!"), std::string::npos);
}

// The reply's destination is the host's own address on the device's network.
TEST_F(SiteSweep, RepliesCarryTheHostAddressAndRepeatsAreProbedOnce) {
    const auto& s = the_site();
    const std::string dev = s.devices.at(0);
    const auto run = run_sweep({dev, dev, "10.0.0", "127.0.0.1", s.devices.at(1)});
    EXPECT_EQ(run.rc, 0);
    EXPECT_EQ(run.live.size(), 3u);
    EXPECT_EQ(run.live.count(addr_of(dev)) ? run.live.at(addr_of(dev)) : 0, 1);
    EXPECT_EQ(count_lines(run.log, "Ping " + hex_of(dev) + " from socket "), 1);
    EXPECT_NE(run.log.find("iplist[1] = " + dev + " repeats an earlier entry\n"),
              std::string::npos);
    EXPECT_NE(run.log.find("error ret="), std::string::npos)
        << "the text 10.0.0 converts to nothing";
    const char* host_ip = std::getenv("SWL_SITE_HOST_IP");
    ASSERT_NE(host_ip, nullptr);
    EXPECT_EQ(std::count(run.destinations.begin(), run.destinations.end(), addr_of(host_ip)), 2);
}

// A second sweep, from the callback and from another thread, is refused
// while the first one runs, and the first one goes on untouched.
std::atomic<bool> first_live{false};
std::atomic<bool> other_thread_tried{false};
std::atomic<int> nested_result{0};
void live_then_nest(ping_engine& engine, uint32_t address, uint32_t host_address) {
    record_live(engine, address, host_address);
    if (first_live.exchange(true))
        return;
    const char* one[] = {"127.0.0.9"};
    nested_result.store(unicast_search(one, 1, 443, 100));
    for (int i = 0; i < 500 && !other_thread_tried.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(SiteSweep, SecondSweepIsRefusedWhileOneRuns) {
    first_live = false;
    other_thread_tried = false;
    nested_result = 0;
    const auto& s = the_site();
    std::vector<std::string> list(s.devices.begin(), s.devices.begin() + 10);
    int from_other_thread = 0;
    bool claim_held_elsewhere = true;
    std::thread other([&] {
        for (int i = 0; i < 500 && !first_live.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const sweep_claim claim;
        claim_held_elsewhere = claim.held();
        const char* one[] = {"127.0.0.9"};
        sweep_hooks hooks;
        hooks.live_address_callback = record_live;
        from_other_thread = ip_search_devices(claim, one, 1, 100, hooks);
        other_thread_tried = true;
    });
    const auto run = run_sweep(list, live_then_nest);
    other.join();
    EXPECT_EQ(run.rc, 0);
    EXPECT_EQ(nested_result.load(), -1);
    EXPECT_FALSE(claim_held_elsewhere);
    EXPECT_EQ(from_other_thread, -1);
    EXPECT_EQ(run.live.size(), list.size()) << "the running sweep lost addresses";
    EXPECT_EQ(run.live.count(addr_of("127.0.0.9")), 0u);
    EXPECT_NE(run.log.find("a sweep is already running\n"), std::string::npos);
    // After the sweep, the next one may run.
    EXPECT_EQ(run_sweep({"127.0.0.9"}).live.size(), 1u);
}

// A request holds its socket only while it is in flight, so a list far
// longer than the descriptor limit is probed in full. Two silent addresses
// take the only two descriptors left for six seconds: the rest wait for them
// instead of giving the sweep up.
TEST_F(SiteSweep, ListLongerThanTheDescriptorLimitIsProbedInFull) {
    const auto& s = the_site();
    std::vector<std::string> list(s.silent.begin(), s.silent.begin() + 2);
    list.insert(list.end(), s.devices.begin(), s.devices.begin() + 30);
    for (int i = 1; i <= 60; ++i)
        list.push_back("127.0.1." + std::to_string(i));
    const int fds_before = open_descriptors();
    // The lowest free number; every lower one is taken. Room is left for the
    // output capture (2), the sweep's wake event (1) and two sockets.
    const int lowest_free = dup(0);
    close(lowest_free);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free + 5);
    ASSERT_LT(tight.rlim_cur, list.size());
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    ping_sweep_limit_for_test(9); // the silent addresses' later tries do not matter here
    const auto run = run_sweep(list);
    ping_sweep_limit_for_test(0);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(run.rc, 0);
    EXPECT_EQ(run.live.size(), list.size() - 2);
    EXPECT_EQ(run.log.find("Socket error. Cannot create socket."), std::string::npos);
    EXPECT_LE(peak_in_flight(run.log), 2);
    EXPECT_EQ(open_descriptors(), fds_before);
}

// At the limit the sweep ends with requests still in flight and others
// pending, and closes the sockets of those in flight.
TEST_F(SiteSweep, LimitEndsTheSweepAndClosesItsSockets) {
    const auto& s = the_site();
    std::vector<std::string> list(s.silent.begin(), s.silent.begin() + 8);
    list.push_back(s.devices.at(0));
    const int fds_before = open_descriptors();
    ping_sweep_limit_for_test(2);
    const auto t0 = std::chrono::steady_clock::now();
    const auto run = run_sweep(list);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ping_sweep_limit_for_test(0);
    EXPECT_EQ(run.rc, 0);
    EXPECT_NE(run.log.find("Timeout! finish the thread!\n"), std::string::npos);
    EXPECT_LT(took, 10.0) << "five six-second waits would take 30 s";
    EXPECT_EQ(open_descriptors(), fds_before) << "a socket still in flight was left open";
    EXPECT_EQ(run.live.size(), 1u);
    EXPECT_EQ(run.log.find("Finish task"), std::string::npos);
}

// Records of real information queries, which the pool runs side by side:
// the host gets them one at a time, each device once; the device that holds
// its answer past the query's timeout is not reported, and the sweep does
// not return before its query has ended.
std::atomic<int> reports_now{0}, reports_peak{0};
std::mutex reported_lock;
std::map<uint32_t, int> reported;
std::vector<uint32_t> reported_hosts;
void note_report(const search_dev* dev) {
    const int now = ++reports_now;
    for (int peak = reports_peak.load();
         now > peak && !reports_peak.compare_exchange_weak(peak, now);)
        ;
    {
        std::lock_guard guard(reported_lock);
        ++reported[dev->ip];
        reported_hosts.push_back(dev->host);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --reports_now;
}

TEST_F(SiteSweep, QueriesOnThePoolReportEachDeviceOnceOneAtATime) {
    const auto& s = the_site();
    ASSERT_GE(s.devices.size(), 30u);
    curl_global_init(CURL_GLOBAL_ALL);
    url_scheme.store("https");
    const char* port = std::getenv("SWL_SITE_PORT");
    std::vector<std::string> list(s.devices.begin(), s.devices.begin() + 30);
    std::vector<const char*> texts;
    for (const auto& t : list)
        texts.push_back(t.c_str());
    sweep_hooks hooks;
    hooks.live_address_callback = on_live_address;
    hooks.info_port = port ? std::atoi(port) : 443;
    hooks.info_timeout = info_query_timeout_s;
    hooks.report = note_report;
    stdout_capture capture;
    int rc;
    {
        const sweep_claim claim;
        rc = ip_search_devices(claim, texts.data(), static_cast<int32_t>(texts.size()), 0, hooks);
    }
    const std::string log = capture.finish();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(reports_peak.load(), 1) << "two records reached the host at once";
    // Device 5 holds its information answer past the timeout (with_site.sh).
    const std::string held = s.devices.at(4);
    EXPECT_NE(log.find("Failed to get_info() of " + held + ": -50\n"), std::string::npos)
        << "the sweep returned before the held query ended";
    std::lock_guard guard(reported_lock);
    for (const auto& dev : list)
        EXPECT_EQ(reported.count(addr_of(dev)) ? reported.at(addr_of(dev)) : 0, dev == held ? 0 : 1)
            << dev;
    const char* host_ip = std::getenv("SWL_SITE_HOST_IP");
    ASSERT_NE(host_ip, nullptr);
    EXPECT_EQ(std::count(reported_hosts.begin(), reported_hosts.end(), addr_of(host_ip)),
              static_cast<long>(list.size() - 1));
}

// Run with CAP_NET_RAW dropped and no group allowed datagram sockets:
// nothing can be probed, one line says why and how to allow it, and the
// result is still 0.
TEST(NoRawSockets, NothingIsProbedTheLineSaysWhyAndTheResultIsZero) {
    const auto& s = the_site();
    std::vector<std::string> list = {"127.0.0.1"};
    if (!s.devices.empty())
        list.push_back(s.devices.front());
    const auto run = run_sweep(list);
    EXPECT_EQ(run.rc, 0);
    EXPECT_TRUE(run.live.empty());
    EXPECT_NE(run.log.find("Socket error. Cannot create socket."), std::string::npos);
    EXPECT_EQ(count_lines(run.log, "Nothing probed: raw ICMP sockets need CAP_NET_RAW"), 1)
        << run.log;
    EXPECT_NE(run.log.find("net.ipv4.ping_group_range, now \"1 0\""), std::string::npos);
    EXPECT_NE(run.log.find("sysctl -w net.ipv4.ping_group_range="), std::string::npos);
    EXPECT_EQ(run.log.find(" from socket "), std::string::npos);
    EXPECT_NE(run.log.find("ping response thread is finished!\n"), std::string::npos);
}

// The ICMP log that the site's quiet addresses keep: requests per address
// from the given line on.
std::map<std::string, int> icmp_log_counts(size_t from_line, size_t* lines_now) {
    std::map<std::string, int> out;
    const char* path = std::getenv("SWL_ICMP_LOG");
    std::ifstream in(path ? path : "");
    size_t n = 0;
    for (std::string line; std::getline(in, line); ++n)
        if (n >= from_line)
            ++out[line.substr(0, line.find(' '))];
    *lines_now = n;
    return out;
}

class QuietHosts : public ::testing::Test {
  protected:
    void SetUp() override {
        if (the_site().devices.empty() || !std::getenv("SWL_ICMP_LOG"))
            GTEST_SKIP() << "needs a site with quiet hosts (with_site.sh --quiet-hosts)";
    }
};

struct pacing_case {
    const char* name;
    const char* wait_ms; // nullptr: unset
    const char* tries;
    int requests;     // that each quiet address receives
    const char* line; // logged at the sweep's start
};

// The pacing variables change how many requests each silent address gets,
// as the addresses themselves count them; a device in the same list is
// still found once.
TEST_F(QuietHosts, PacingVariablesSetTheRequestsEachSilentAddressReceives) {
    const pacing_case cases[] = {
        {"one_try", "200", "1", 1, "SWLINK64_SWEEP_TRIES=1: 1 requests per address"},
        {"three_tries", "100", "3", 3, "SWLINK64_SWEEP_WAIT_MS=100: 100 ms wait per request"},
        {"tries_unset", "100", nullptr, 5, "SWLINK64_SWEEP_WAIT_MS=100: 100 ms wait per request"},
        {"tries_out_of_range", "150", "9", 5,
         "SWLINK64_SWEEP_TRIES=9 is not a number in 1..5: 5 requests per address"},
        {"wait_out_of_range", "50", "1", 1,
         "SWLINK64_SWEEP_WAIT_MS=50 is not a number in 100..6000: 6000 ms wait per request"},
    };
    const auto& s = the_site();
    ASSERT_GE(s.silent.size(), 4u);
    std::vector<std::string> list(s.silent.begin(), s.silent.begin() + 4);
    list.push_back(s.devices.at(0));
    size_t seen_lines = 0;
    icmp_log_counts(0, &seen_lines);
    for (const auto& c : cases) {
        c.wait_ms ? setenv(sweep_wait_variable, c.wait_ms, 1) : unsetenv(sweep_wait_variable);
        c.tries ? setenv(sweep_tries_variable, c.tries, 1) : unsetenv(sweep_tries_variable);
        const auto run = run_sweep(list);
        unsetenv(sweep_wait_variable);
        unsetenv(sweep_tries_variable);
        size_t now = 0;
        const auto counts = icmp_log_counts(seen_lines, &now);
        seen_lines = now;
        EXPECT_EQ(run.rc, 0) << c.name;
        EXPECT_NE(run.log.find(c.line), std::string::npos) << c.name;
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(counts.count(list[i]) ? counts.at(list[i]) : 0, c.requests)
                << c.name << " " << list[i];
        EXPECT_EQ(run.live.size(), 1u) << c.name;
        EXPECT_EQ(run.live.count(addr_of(s.devices.at(0))), 1u) << c.name;
    }
}

// Run without CAP_NET_RAW, in a host namespace whose ping_group_range holds
// the process's group: datagram sockets find every device once, the host's
// own address comes from the socket, and a quiet address still gets every
// try (the sweep's rules hold whichever kind of socket it uses). So does an
// address that no host holds, whose socket hears "unreachable" once its
// neighbour resolution fails, about 3 s after its first request.
TEST_F(QuietHosts, DatagramSocketsWithoutRawFindEveryDevice) {
    const auto& s = the_site();
    std::vector<std::string> list(s.devices.begin(), s.devices.end());
    list.insert(list.end(), s.silent.begin(), s.silent.begin() + 2);
    list.push_back("127.0.0.1");
    in_addr nobody{};
    inet_pton(AF_INET, s.silent.back().c_str(), &nobody);
    nobody.s_addr = htonl(ntohl(nobody.s_addr) + 1);
    const std::string unheld = inet_ntoa(nobody);
    list.push_back(unheld);
    size_t seen_lines = 0;
    icmp_log_counts(0, &seen_lines);
    setenv(sweep_wait_variable, "1500", 1);
    setenv(sweep_tries_variable, "3", 1);
    const auto run = run_sweep(list);
    unsetenv(sweep_wait_variable);
    unsetenv(sweep_tries_variable);
    size_t now = 0;
    const auto counts = icmp_log_counts(seen_lines, &now);

    EXPECT_EQ(run.rc, 0);
    EXPECT_NE(run.log.find("Raw ICMP sockets refused (errno 1): the sweep uses ICMP datagram "
                           "sockets\n"),
              std::string::npos);
    EXPECT_EQ(run.log.find("Nothing probed"), std::string::npos);
    for (const auto& dev : s.devices)
        EXPECT_EQ(run.live.count(addr_of(dev)) ? run.live.at(addr_of(dev)) : 0, 1) << dev;
    EXPECT_EQ(run.live.count(addr_of("127.0.0.1")), 1u);
    EXPECT_EQ(run.live.size(), s.devices.size() + 1);
    const char* host_ip = std::getenv("SWL_SITE_HOST_IP");
    ASSERT_NE(host_ip, nullptr);
    EXPECT_EQ(std::count(run.destinations.begin(), run.destinations.end(), addr_of(host_ip)),
              static_cast<long>(s.devices.size()));
    EXPECT_EQ(std::count(run.destinations.begin(), run.destinations.end(), addr_of("127.0.0.1")),
              1);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(counts.count(s.silent[i]) ? counts.at(s.silent[i]) : 0, 3) << s.silent[i];
    EXPECT_EQ(count_lines(run.log, "Ping " + hex_of(unheld) + " from socket "), 3) << unheld;
    EXPECT_EQ(run.log.find("recvfrom error"), std::string::npos);
}

} // namespace
} // namespace swl
