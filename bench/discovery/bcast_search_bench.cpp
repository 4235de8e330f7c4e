// Broadcast discovery of a whole simulated site, beside its floor: the same
// search where nothing answers, which lasts the half second of silence that
// ends every search. A third case queues sixty one-byte datagrams from an
// address nobody holds on the search's socket: none is an answer, so the
// search should last its floor. The site's devices are searched twice: with the host's
// neighbour table already holding them (a search just before), and with it
// emptied before every search (as after commands to them, whose ARP clear
// removes their entries), so every sender's hardware address has to be
// resolved. Runs in the site's host namespace (run_bcast_bench.sh).
// Counters: devices reported per search, how many of them were distinct,
// how many came with a resolved hardware address, and how many devices the
// site holds.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "discovery/bcast_search.h"
#include "discovery/format_search_dev.h"
#include "discovery/interface_search.h"
#include "discovery/search_dev.h"
#include "platform/neighbour_table.h"
#include "platform/udp_socket.h"

namespace {

std::multiset<uint32_t> reported;
size_t resolved = 0;

// What the host's delivery costs us short of the JVM: the record's text.
void count_record(const swl::search_dev* dev) {
    char text[swl::search_dev_text_size];
    size_t length = 0;
    swl::format_search_dev(*dev, text, sizeof text, &length);
    benchmark::DoNotOptimize(length);
    reported.insert(dev->ip);
    const uint8_t* m = dev->resolved_mac;
    if (std::any_of(m, m + 6, [](uint8_t b) { return b != 0; }))
        ++resolved;
}

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

// Every learnt entry of the host namespace goes; only the site's own
// namespace is ever emptied (run_bcast_bench.sh runs us there).
bool forget_neighbours() {
    std::vector<swl::neigh_row> rows;
    if (swl::read_neighbour_table(rows) != 0)
        return false;
    for (const swl::neigh_row& r : rows)
        if (r.type != swl::neigh_type_static)
            swl::delete_neighbour_entry(r);
    return true;
}

enum class table_before { as_it_is, emptied };

void search(benchmark::State& state, int port, table_before table) {
    if (!std::getenv("SWL_SITE_NAME")) {
        state.SkipWithError("not inside a simulated site");
        return;
    }
    if (table == table_before::as_it_is) // the entries a search leaves behind
        swl::interface_search(port, nullptr, &count_record);
    double total = 0, distinct = 0, with_mac = 0;
    for (auto _ : state) {
        if (table == table_before::emptied) {
            state.PauseTiming();
            if (!forget_neighbours())
                state.SkipWithError("neighbour table not read");
            state.ResumeTiming();
        }
        reported.clear();
        resolved = 0;
        if (swl::interface_search(port, nullptr, &count_record) != 0)
            state.SkipWithError("search failed");
        total += double(reported.size());
        distinct += double(std::set<uint32_t>(reported.begin(), reported.end()).size());
        with_mac += double(resolved);
    }
    state.counters["reported"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    state.counters["distinct"] = benchmark::Counter(distinct, benchmark::Counter::kAvgIterations);
    state.counters["resolved"] = benchmark::Counter(with_mac, benchmark::Counter::kAvgIterations);
    state.counters["devices"] = env_int("SWL_SITE_DEVICES", 0);
}

int disc_port() {
    return env_int("SWL_SITE_DISC_PORT", 50000);
}

// Every device of the site answers; the host already knows them all.
void site_search_known(benchmark::State& state) {
    search(state, disc_port(), table_before::as_it_is);
}
// Every device answers; the host knows none of them.
void site_search_unknown(benchmark::State& state) {
    search(state, disc_port(), table_before::emptied);
}
// The discard port: the probes go out, nothing answers.
void silence_floor(benchmark::State& state) {
    search(state, 9, table_before::as_it_is);
}

// One byte that seems to come from `from` (a transparent socket: root in the
// site's host namespace), to the search socket over the loopback route.
bool send_byte_as(uint32_t from, uint32_t to, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    sockaddr_in src{}, dst{};
    src.sin_family = dst.sin_family = AF_INET;
    src.sin_addr.s_addr = from;
    dst.sin_addr.s_addr = to;
    dst.sin_port = htons(port);
    const bool sent = setsockopt(fd, SOL_IP, IP_TRANSPARENT, &on, sizeof on) == 0 &&
                      bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0 &&
                      sendto(fd, "N", 1, 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 1;
    close(fd);
    return sent;
}

uint32_t env_addr(const char* name) {
    const char* v = std::getenv(name);
    const std::string text = v ? std::string(v).substr(0, std::string(v).find(',')) : "";
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1 ? a.s_addr : 0;
}

void bad_datagrams(benchmark::State& state) {
    const uint32_t host = env_addr("SWL_SITE_HOST_IP"), silent = env_addr("SWL_SITE_SILENT");
    if (!std::getenv("SWL_SITE_NAME") || host == 0 || silent == 0) {
        state.SkipWithError("needs a site with a silent address");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<swl::udp_socket> table;
        table.push_back(swl::udp_socket::open_bound(host));
        uint32_t local = 0;
        uint16_t port = 0;
        if (table[0].local_address(&local, &port) != 0)
            state.SkipWithError("no search socket");
        for (int i = 0; i < 60; ++i)
            if (!send_byte_as(silent, local, port))
                state.SkipWithError("datagram not sent");
        reported.clear();
        state.ResumeTiming();
        // The probe goes to the discard port: only the queued bytes arrive.
        if (swl::bcast_search(table, 9, &count_record) != 0)
            state.SkipWithError("search failed");
    }
    state.counters["reported"] = double(reported.size());
}

BENCHMARK(silence_floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(site_search_known)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(site_search_unknown)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(bad_datagrams)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
