// The password check against one simulated device (handshake and login, two
// HTTPS POSTs, each on a fresh handle and connection), three ways side by side:
//   dll_verify_password  the native method's worker between the ARP pin and
//                        its removal, as the method runs it
//   default_ca_load      a bare fresh libcurl handle per POST that loads the
//                        platform CA bundle itself, as libcurl does by default
//   shared_store         a bare fresh handle per POST given one X509_STORE
//                        that was built once
// The baselines send the same two bodies, the login under the id the device
// gave, with CURLOPT_VERBOSE on. The library's diagnostic lines (stdout) and
// every libcurl trace (stderr), the library's and the baselines', go to one
// log file, as a host that keeps a log has them: $SWL_BENCH_LOG, or a
// temporary file removed at the end. Run through
// run_verify_password_bench.sh, inside a site.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "arp/neighbour_pin.h"
#include "arp/ip_text_to_addr.h"
#include "codec/tags.h"
#include "host/process_slots.h"
#include "ops/management.h"
#include "platform/interface_table.h"
#include "platform/neighbour_table.h"
#include "platform/linux/netlink_socket.h"
#include "wire.h"

namespace {

using namespace swl;
using namespace swl::test;

struct target {
    std::string ip, mac, host_ip, url, user, password;
    int port = 0;
};
target dev;

const std::string handshake_body =
    "vorn_cmd" + le32(tag_root) + le32(8) + le32(tag_handshake) + le32(0);

std::string login_body(const std::string& id) {
    const std::string payload =
        child(tag_session_id, id) + child(tag_user, dev.user) + child(tag_password, dev.password);
    return "vorn_cmd" + le32(tag_root) + le32(uint32_t(payload.size() + 8)) + le32(tag_login) +
           le32(uint32_t(payload.size())) + payload;
}

size_t keep_body(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

X509_STORE* bench_store() {
    static X509_STORE* const store = [] {
        X509_STORE* s = X509_STORE_new();
        X509_STORE_set_default_paths(s);
        return s;
    }();
    return store;
}

CURLcode give_store(CURL*, void* ctx, void*) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ctx), bench_store());
    return CURLE_OK;
}

// One POST with a handle of its own and the library's options but for trust.
bool bare_post(const std::string& body, bool shared_store, std::string& reply) {
    CURL* h = curl_easy_init();
    reply.clear();
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_URL, dev.url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    if (shared_store) {
        curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &give_store);
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &keep_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    return rc == CURLE_OK && reply.compare(0, 4, "NROV") == 0;
}

// Handshake, then the login under the id of its 40-byte reply.
bool bare_session(bool shared_store) {
    std::string reply;
    if (!bare_post(handshake_body, shared_store, reply) || reply.size() != 40)
        return false;
    return bare_post(login_body(reply.substr(24, 16)), shared_store, reply);
}

void dll_verify_password(benchmark::State& state) {
    for (auto _ : state) {
        neighbour_pin pin(dev.ip.c_str(), dev.mac.c_str(), dev.host_ip.c_str(), 5);
        if (verify_password(dev.ip.c_str(), dev.port, dev.user.c_str(), dev.password.c_str(), 5) !=
            0) {
            state.SkipWithError("password check failed");
            break;
        }
    }
}

// The same two exchanges without the ARP steps: what the pin costs.
void verify_password_only(benchmark::State& state) {
    for (auto _ : state) {
        if (verify_password(dev.ip.c_str(), dev.port, dev.user.c_str(), dev.password.c_str(), 5) !=
            0) {
            state.SkipWithError("password check failed");
            break;
        }
    }
}

// Each half of the bracket with the exchanges: what either one adds to the
// command. The other half runs untimed.
void pin_then_verify(benchmark::State& state) {
    for (auto _ : state) {
        std::optional<neighbour_pin> pin;
        pin.emplace(dev.ip.c_str(), dev.mac.c_str(), dev.host_ip.c_str(), 5);
        if (verify_password(dev.ip.c_str(), dev.port, dev.user.c_str(), dev.password.c_str(), 5) !=
            0) {
            state.SkipWithError("password check failed");
            break;
        }
        state.PauseTiming();
        pin.reset();
        state.ResumeTiming();
    }
}
void verify_then_clear(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<neighbour_pin> pin;
        pin.emplace(dev.ip.c_str(), dev.mac.c_str(), dev.host_ip.c_str(), 5);
        state.ResumeTiming();
        if (verify_password(dev.ip.c_str(), dev.port, dev.user.c_str(), dev.password.c_str(), 5) !=
            0) {
            state.SkipWithError("password check failed");
            break;
        }
        pin.reset();
    }
}

// The ARP steps alone.
void arp_steps(benchmark::State& state) {
    for (auto _ : state)
        neighbour_pin pin(dev.ip.c_str(), dev.mac.c_str(), dev.host_ip.c_str(), 5);
}

// Where the ARP steps' time goes: each half of the bracket, and each kernel
// read it makes (making the pin: interface table, neighbour table, the
// interface's flags and the create; the clear: neighbour table and the
// deletes).
void arp_pin_step(benchmark::State& state) {
    for (auto _ : state) {
        std::optional<neighbour_pin> pin;
        pin.emplace(dev.ip.c_str(), dev.mac.c_str(), dev.host_ip.c_str(), 5);
        state.PauseTiming();
        pin.reset();
        state.ResumeTiming();
    }
}
void arp_clear_step(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<neighbour_pin> pin;
        pin.emplace(dev.ip.c_str(), dev.mac.c_str(), dev.host_ip.c_str(), 5);
        state.ResumeTiming();
        pin.reset();
    }
}
void interface_table_read(benchmark::State& state) {
    std::vector<ip_addr_row> rows;
    for (auto _ : state)
        benchmark::DoNotOptimize(read_interface_table(rows));
}
void neighbour_table_read(benchmark::State& state) {
    std::vector<neigh_row> rows;
    for (auto _ : state)
        benchmark::DoNotOptimize(read_neighbour_table(rows));
}
void link_read(benchmark::State& state) {
    std::vector<ip_addr_row> rows;
    read_interface_table(rows);
    uint32_t ifindex = 1;
    const std::optional<uint32_t> iface = ip_text_to_addr(dev.host_ip.c_str());
    for (const ip_addr_row& r : rows)
        if (iface && r.addr == *iface)
            ifindex = r.ifindex;
    link_facts facts;
    for (auto _ : state)
        benchmark::DoNotOptimize(read_link(ifindex, facts));
}

void bare(benchmark::State& state, bool shared_store) {
    for (auto _ : state) {
        if (!bare_session(shared_store)) {
            state.SkipWithError("baseline exchange failed");
            break;
        }
    }
}
void default_ca_load(benchmark::State& state) {
    bare(state, false);
}
void shared_store(benchmark::State& state) {
    bare(state, true);
}

BENCHMARK(dll_verify_password)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(verify_password_only)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(pin_then_verify)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(verify_then_clear)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(arp_steps)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(arp_pin_step)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(arp_clear_step)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(interface_table_read)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(neighbour_table_read)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(link_read)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(default_ca_load)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(shared_store)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// After the ARP steps removed the device's entry, the next unpinned call
// would pay for resolving its address again; an untimed TCP connect to the
// device does that first, so each way is timed as it runs on its own.
void resolve_device() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(dev.port));
    inet_pton(AF_INET, dev.ip.c_str(), &to.sin_addr);
    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
}

// The headline ratio, robust to a shared machine's bursts: rounds that each
// run the three ways once, in a rotating order, timing every call; the
// medians of the per-call times and their ratios. Returns false when a call
// failed.
bool paired_rounds(std::ostream& out, int rounds) {
    using clock = std::chrono::steady_clock;
    std::vector<double> lib, bare_lib, plain;
    auto timed = [](std::vector<double>& into, auto&& call) {
        const auto t0 = clock::now();
        const bool ok = call();
        into.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
        return ok;
    };
    std::vector<double> set_part, verify_part, clear_part;
    auto ms_since = [](clock::time_point t0) {
        return std::chrono::duration<double, std::milli>(clock::now() - t0).count();
    };
    // The command's own bracket, each half timed on its own as well.
    auto with_pin = [&] {
        auto t0 = clock::now();
        std::optional<neighbour_pin> pin;
        pin.emplace(dev.ip.c_str(), dev.mac.c_str(), dev.host_ip.c_str(), 5);
        set_part.push_back(ms_since(t0));
        t0 = clock::now();
        const bool ok = pin->status() == 0 &&
                        verify_password(dev.ip.c_str(), dev.port, dev.user.c_str(),
                                        dev.password.c_str(), 5) == 0;
        verify_part.push_back(ms_since(t0));
        t0 = clock::now();
        pin.reset();
        clear_part.push_back(ms_since(t0));
        return ok;
    };
    auto without_pin = [] {
        return verify_password(dev.ip.c_str(), dev.port, dev.user.c_str(), dev.password.c_str(),
                               5) == 0;
    };
    auto baseline = [] { return bare_session(true); };
    for (int r = 0; r < rounds; ++r) {
        bool ok = true;
        for (int k = 0; k < 3; ++k) {
            switch ((r + k) % 3) {
            case 0:
                ok = timed(lib, with_pin) && ok;
                resolve_device();
                break;
            case 1:
                ok = timed(bare_lib, without_pin) && ok;
                break;
            default:
                ok = timed(plain, baseline) && ok;
            }
        }
        if (!ok) {
            out << "paired rounds: a call failed\n";
            return false;
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double a = median(lib), b = median(bare_lib), c = median(plain);
    char line[640];
    std::snprintf(line, sizeof line,
                  "paired, %d rounds in rotating order, per-call medians: dll_verify_password "
                  "%.3f ms, without the ARP steps %.3f ms, shared store %.3f ms\n"
                  "paired dll_verify_password / shared store: %.3fx (target at most 1.05x); "
                  "without the ARP steps: %.3fx\n"
                  "inside dll_verify_password: the pin %.0f us, the exchanges %.0f us, the "
                  "removal %.0f us (medians)\n",
                  rounds, a, b, c, a / c, b / c, median(set_part) * 1e3, median(verify_part) * 1e3,
                  median(clear_part) * 1e3);
    out << line;
    return true;
}

// Console output plus the ratios, from the medians when the run has
// repetitions and from the single runs otherwise.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    ratio_reporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            const double ms = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median_[name] = ms;
            else if (run.run_type == Run::RT_Iteration)
                single_[name] = ms;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double lib = pick("dll_verify_password"), a = pick("default_ca_load"),
                     b = pick("shared_store");
        std::ostream& out = GetOutputStream();
        if (lib <= 0 || a <= 0 || b <= 0) {
            out << "ratios: a run is missing\n";
            return;
        }
        char line[512];
        std::snprintf(line, sizeof line,
                      "time per exchange: dll_verify_password %.2f ms, shared store %.2f ms, "
                      "default CA load %.2f ms\n"
                      "dll_verify_password / shared store: %.2fx (target at most 1.05x)\n"
                      "default CA load / dll_verify_password: %.1fx (target at least 5x)\n",
                      lib / 2, b / 2, a / 2, lib / b, a / lib);
        out << line;
        if (const double bare_lib = pick("verify_password_only"); bare_lib > 0) {
            std::snprintf(line, sizeof line,
                          "without the ARP steps: %.2f ms per exchange, %.2fx shared store\n",
                          bare_lib / 2, bare_lib / b);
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

// The site's first device, from the files the site runner names.
bool read_site(target& t) {
    const char* tsv = std::getenv("SWL_SITE_DEVICES_TSV");
    const char* port = std::getenv("SWL_SITE_PORT");
    const char* user = std::getenv("SWL_SITE_USER");
    const char* password = std::getenv("SWL_SITE_PASSWORD");
    if (!tsv || !port || !user || !password)
        return false;
    std::ifstream in(tsv);
    std::string head, row;
    if (!std::getline(in, head) || !std::getline(in, row))
        return false;
    std::map<std::string, std::string> f;
    std::stringstream hs(head.substr(1)), rs(row);
    for (std::string h, v; std::getline(hs, h, '\t') && std::getline(rs, v, '\t');)
        f[h] = v;
    t.ip = f["ip"];
    t.mac = f["mac"];
    t.host_ip = f["host_ip"];
    t.port = std::atoi(port);
    t.user = user;
    t.password = password;
    t.url = "https://" + t.ip + ":" + std::to_string(t.port) + "/vorn_cmd/vorn_cmd";
    return !t.ip.empty();
}

} // namespace

int main(int argc, char** argv) {
    // The library's diagnostic lines (stdout) and libcurl's verbose trace
    // (stderr) go to the log file; the report goes to the original stdout.
    std::fflush(stdout);
    int report_fd = dup(1);
    const char* wanted = std::getenv("SWL_BENCH_LOG");
    std::string log_path = wanted ? wanted : "";
    const bool own_log = log_path.empty();
    if (own_log) {
        char name[] = "/tmp/swop-bench-log.XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        log_path = name;
    }
    int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log_fd < 0) {
        std::perror("log file");
        return 1;
    }
    dup2(log_fd, 1);
    dup2(log_fd, 2);
    close(log_fd);
    __gnu_cxx::stdio_filebuf<char> report_buf(report_fd, std::ios::out);
    std::ostream report(&report_buf);

    benchmark::Initialize(&argc, argv);
    if (!read_site(dev)) {
        report << "no site (run through run_verify_password_bench.sh)\n";
        return 1;
    }
    curl_global_init(CURL_GLOBAL_ALL);
    url_scheme.store("https");

    ratio_reporter reporter;
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const char* rounds = std::getenv("SWL_BENCH_ROUNDS");
    paired_rounds(report, rounds ? std::atoi(rounds) : 600);
    std::fflush(stdout);
    report << "log: " << log_path << (own_log ? " (removed)" : "") << "\n";
    report.flush();
    if (own_log)
        std::remove(log_path.c_str());
    return 0;
}
