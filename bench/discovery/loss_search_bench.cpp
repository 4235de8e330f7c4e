// Broadcast discovery when every device's link loses datagrams each way
// (sim/site link --device all loss=P, set by run_loss_bench.sh): the share of
// the site's devices one search finds, with one probe and with repeats
// (SWLINK64_SEARCH_PROBES), averaged over the benchmark's iterations. Runs
// in the site's host namespace.
// Counters: found (percent of the devices, per search), duplicates (records
// beyond one per device, per search), devices (in the site).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <set>
#include <string>

#include "discovery/bcast_search.h"
#include "discovery/interface_search.h"
#include "discovery/search_dev.h"

namespace {

std::multiset<uint32_t> reported;

void count_record(const swl::search_dev* dev) {
    reported.insert(dev->ip);
}

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

void search_under_loss(benchmark::State& state) {
    if (!std::getenv("SWL_SITE_NAME")) {
        state.SkipWithError("not inside a simulated site");
        return;
    }
    const int devices = env_int("SWL_SITE_DEVICES", 0);
    const int port = env_int("SWL_SITE_DISC_PORT", 50000);
    setenv(swl::search_probes_variable, std::to_string(state.range(0)).c_str(), 1);
    double found = 0, duplicates = 0;
    for (auto _ : state) {
        reported.clear();
        if (swl::interface_search(port, nullptr, &count_record) != 0)
            state.SkipWithError("search failed");
        const size_t distinct = std::set<uint32_t>(reported.begin(), reported.end()).size();
        found += devices ? 100.0 * double(distinct) / devices : 0;
        duplicates += double(reported.size() - distinct);
    }
    unsetenv(swl::search_probes_variable);
    state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
    state.counters["duplicates"] =
        benchmark::Counter(duplicates, benchmark::Counter::kAvgIterations);
    state.counters["devices"] = devices;
}

} // namespace

BENCHMARK(search_under_loss)
    ->ArgName("probes")
    ->Arg(1)
    ->Arg(3)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
