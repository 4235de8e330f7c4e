// One ping sweep over a list of addresses in a simulated site's host
// namespace, measured: wall time beside the floor that the sweep's pacing
// sets for that list, CPU time of the whole process, and how often each
// device was found. Run by run_sweep_bench.sh, which also times fping over
// the same addresses.
//   sweep_bench LABEL LIST_FILE [--engine-only] [--ping-only FILE]
// LIST_FILE holds one address per line; the site's devices.tsv says which
// of them are live. Without --engine-only each live address also gets its
// information query and is turned into a record, as a range search does;
// the addresses in the --ping-only file answer ping but not the query, so
// they must never be reported, and the floor then allows one query timeout
// after the last reply.
#include <curl/curl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/ip_search_devices.h"
#include "discovery/report_search_dev.h"
#include "discovery/unicast_search.h"
#include "host/process_slots.h"
#include "platform/ipv4_text.h"
#include "platform/sockets_layer.h"

namespace {

std::mutex seen_lock;
std::map<uint32_t, int> seen;

void count_live(swl::ping_engine&, uint32_t address, uint32_t) {
    std::lock_guard guard(seen_lock);
    ++seen[address];
}

void count_record(const swl::search_dev* dev) {
    std::lock_guard guard(seen_lock);
    ++seen[dev->ip];
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::set<std::string> site_devices() {
    std::set<std::string> out;
    const char* tsv = std::getenv("SWL_SITE_DEVICES_TSV");
    std::ifstream in(tsv ? tsv : "");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::stringstream f(line);
        std::string index, ns, ip;
        f >> index >> ns >> ip;
        out.insert(ip);
    }
    return out;
}

// The least wall time the pacing allows: one request per 16 ms; five
// requests for a silent address, each holding one of 64 slots for a whole
// wait; and the last silent address cannot start before every address ahead
// of it has sent its first request.
double pacing_floor_s(const std::vector<bool>& live, const swl::sweep_pacing& pacing) {
    const double gap = swl::ping_send_gap_ms / 1000.0, wait = pacing.wait_ms / 1000.0;
    const int tries = pacing.tries;
    size_t n_live = 0, n_silent = 0, last_silent = 0;
    for (size_t i = 0; i < live.size(); ++i) {
        if (live[i])
            ++n_live;
        else {
            ++n_silent;
            last_silent = i;
        }
    }
    const double sends = double(n_live + tries * n_silent) * gap;
    const double slots = double(tries * n_silent) * wait / swl::ping_max_in_flight;
    const double chain = n_silent ? double(last_silent) * gap + tries * wait : 0.0;
    return std::min<double>(std::max({sends, slots, chain}), swl::ping_sweep_limit_s);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: sweep_bench LABEL LIST_FILE [--engine-only]\n");
        return 2;
    }
    const std::string label = argv[1];
    bool engine_only = false;
    std::set<std::string> ping_only;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--engine-only") == 0) {
            engine_only = true;
        } else if (std::strcmp(argv[i], "--ping-only") == 0 && i + 1 < argc) {
            std::ifstream in(argv[++i]);
            for (std::string line; std::getline(in, line);)
                if (!line.empty())
                    ping_only.insert(line);
        }
    }
    std::vector<std::string> texts;
    {
        std::ifstream in(argv[2]);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                texts.push_back(line);
    }
    const auto devices = site_devices();
    std::vector<bool> live, reported;
    for (const auto& t : texts) {
        live.push_back(devices.count(t) != 0);
        reported.push_back(devices.count(t) != 0 && (engine_only || ping_only.count(t) == 0));
    }
    std::vector<const char*> list;
    for (const auto& t : texts)
        list.push_back(t.c_str());

    // The library's lines and the transfer trace go to a file, as a host's
    // console would take them.
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved = dup(1), saved_err = dup(2);
    char log_path[] = "/tmp/sweep-bench-log-XXXXXX";
    const int log_fd = mkstemp(log_path);
    dup2(log_fd, 1);
    dup2(log_fd, 2);

    // What the library's start-up sets for the information queries.
    curl_global_init(CURL_GLOBAL_ALL);
    swl::url_scheme.store("https");
    swl::sockets_layer_start();
    swl::sweep_hooks hooks;
    hooks.live_address_callback = engine_only ? count_live : swl::on_live_address;
    hooks.info_port =
        std::atoi(std::getenv("SWL_SITE_PORT") ? std::getenv("SWL_SITE_PORT") : "443");
    hooks.info_timeout = swl::info_query_timeout_s;
    hooks.report = count_record;
    // The pacing this sweep will read (SWLINK64_SWEEP_WAIT_MS, _TRIES).
    const swl::sweep_pacing pacing = swl::read_sweep_pacing();
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    int rc;
    {
        const swl::sweep_claim claim;
        rc =
            swl::ip_search_devices(claim, list.data(), static_cast<int32_t>(list.size()), 0, hooks);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - cpu0;
    swl::sockets_layer_cleanup();

    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved, 1);
    dup2(saved_err, 2);
    close(saved);
    close(saved_err);
    close(log_fd);
    unlink(log_path);

    size_t once = 0, twice = 0, missing = 0, unexpected = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        uint32_t a = 0;
        swl::ipv4_string_to_addr(texts[i].c_str(), &a);
        const int n = seen.count(a) ? seen[a] : 0;
        if (reported[i])
            n == 1 ? ++once : n == 0 ? ++missing : ++twice;
        else if (n != 0)
            ++unexpected;
    }
    const size_t n_live = static_cast<size_t>(std::count(live.begin(), live.end(), true));
    const double floor = pacing_floor_s(live, pacing) +
                         (ping_only.empty() ? 0.0 : double(swl::info_query_timeout_s));
    std::printf(
        "%-22s %5zu addresses %4zu live %4zu silent %4zu ping-only | found once %4zu, twice+ %zu, "
        "missed %zu, "
        "silent reported %zu | wall %6.2f s, floor %6.2f s, ratio %.3f | cpu %5.2f s = %4.1f%% "
        "of a core | rc %d\n",
        label.c_str(), texts.size(), n_live, texts.size() - n_live, ping_only.size(), once, twice,
        missing, unexpected, wall, floor, wall / floor, cpu, 100.0 * cpu / wall, rc);
    return (rc == 0 && missing == 0 && twice == 0 && unexpected == 0) ? 0 : 1;
}
