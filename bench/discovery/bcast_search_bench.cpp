// Broadcast discovery of a whole simulated site, beside its floor: the same
// search where nothing answers, which lasts the half second of silence that
// ends every search. Runs in the site's host namespace (run_bcast_bench.sh).
// Counters: devices reported per search, how many of them were distinct,
// and how many devices the site holds.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <set>

#include "discovery/format_search_dev.h"
#include "discovery/interface_search.h"
#include "discovery/search_dev.h"

namespace {

std::multiset<uint32_t> reported;

// What the host's delivery costs us short of the JVM: the record's text.
void count_record(const swl::search_dev* dev) {
    char text[swl::search_dev_text_size];
    size_t length = 0;
    swl::format_search_dev(*dev, text, sizeof text, &length);
    benchmark::DoNotOptimize(length);
    reported.insert(dev->ip);
}

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

void search(benchmark::State& state, int port) {
    double total = 0, distinct = 0;
    for (auto _ : state) {
        reported.clear();
        if (swl::interface_search(port, nullptr, &count_record) != 0)
            state.SkipWithError("search failed");
        total += double(reported.size());
        distinct += double(std::set<uint32_t>(reported.begin(), reported.end()).size());
    }
    state.counters["reported"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    state.counters["distinct"] = benchmark::Counter(distinct, benchmark::Counter::kAvgIterations);
    state.counters["devices"] = env_int("SWL_SITE_DEVICES", 0);
}

// Every device of the site answers.
void site_search(benchmark::State& state) {
    search(state, env_int("SWL_SITE_DISC_PORT", 50000));
}
// The discard port: the probes go out, nothing answers.
void silence_floor(benchmark::State& state) {
    search(state, 9);
}

BENCHMARK(site_search)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(silence_floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
