// The ARP bracket of one command, against the kernel's neighbour table of the
// namespace that run_arp_bracket_bench.sh makes (10.78.1.1/24 on swb0, a
// table seeded with stale neighbours and one administrator's PERMANENT entry
// for 10.78.1.60). Side by side:
//   plain_steps      set_arp_table_string then clear_arp_table_string: the
//                    unmarked, unshared pin and the clear of every entry,
//                    the bare steps, the measure the bracket is held to
//   pin_made         neighbour_pin on an address without entries: reads, the pin,
//                    the clear
//   pin_restoring    neighbour_pin on the administrator's address: the same, and
//                    the entry brought back
//   pin_shared       neighbour_pin while another holds the same pin: no kernel work
//   pin_none         neighbour_pin whose interface no host interface owns: nothing
//                    made, nothing cleared
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "arp/clear_arp_table_string.h"
#include "arp/neighbour_pin.h"
#include "arp/set_arp_table_string.h"

namespace {

using namespace swl;

const char* const iface = "10.78.1.1";
const char* const mac = "02:00:00:78:01:50";

void plain_steps(benchmark::State& state) {
    for (auto _ : state) {
        set_arp_table_string("10.78.1.50", mac, iface);
        clear_arp_table_string("10.78.1.50");
    }
}

void pin_made(benchmark::State& state) {
    for (auto _ : state)
        neighbour_pin pin("10.78.1.50", mac, iface, 5);
}

void pin_restoring(benchmark::State& state) {
    for (auto _ : state)
        neighbour_pin pin("10.78.1.60", mac, iface, 5);
}

void pin_shared(benchmark::State& state) {
    neighbour_pin holder("10.78.1.51", mac, iface, 5);
    for (auto _ : state)
        neighbour_pin pin("10.78.1.51", mac, iface, 5);
}

void pin_none(benchmark::State& state) {
    for (auto _ : state)
        neighbour_pin pin("10.78.1.50", mac, "10.78.9.9", 5);
}

BENCHMARK(plain_steps)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(pin_made)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(pin_restoring)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(pin_shared)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(pin_none)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);

// Console output, then each way's median against plain_steps.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    ratio_reporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median_[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration && !median_.count(name))
                single_[name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        const double base = pick("plain_steps");
        if (base <= 0) {
            out << "ratios: plain_steps is missing\n";
            return;
        }
        for (const char* name :
             {"plain_steps", "pin_made", "pin_restoring", "pin_shared", "pin_none"}) {
            char line[160];
            std::snprintf(line, sizeof line, "%-14s %9.1f us per command  %.2fx plain_steps\n",
                          name, pick(name), pick(name) / base);
            out << line;
        }
    }

  private:
    double pick(const std::string& name) {
        if (median_.count(name))
            return median_[name];
        return single_.count(name) ? single_[name] : 0;
    }
    std::map<std::string, double> median_, single_;
};

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("SWLB_ARP_NETNS")) {
        std::fprintf(stderr, "run me through run_arp_bracket_bench.sh only\n");
        return 1;
    }
    // The steps' diagnostic lines would bury the results.
    std::fflush(stdout);
    int report_fd = dup(1);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    close(null_fd);
    FILE* report = fdopen(report_fd, "w");
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    std::ostringstream text;
    reporter.SetOutputStream(&text);
    reporter.SetErrorStream(&text);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fputs(text.str().c_str(), report);
    std::fclose(report);
    return 0;
}
