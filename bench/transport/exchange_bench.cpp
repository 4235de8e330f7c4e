// One handshake and one login (two HTTPS POSTs, each on a fresh handle and
// connection) to an in-process loopback server, three ways side by side:
//   library          get_session_id + cmd_login, the library's own path
//   library_pinned   the same with the server's key pinned in the pins file,
//                    so each handle checks the key in place of the chain
//   default_ca_load  a bare fresh libcurl handle per POST that loads the
//                    platform CA bundle itself, as libcurl does by default
//   shared_store     a bare fresh handle per POST given one X509_STORE that
//                    was built once
// and the ratios between them; also the cost of collecting a body at the
// size limit. Run it through run_exchange_bench.sh, which
// makes the server's CA trusted by the platform store.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/tags.h"
#include "host/process_slots.h"
#include "loopback_server.h"
#include "transport/collect_reply.h"
#include "transport/key_hash.h"
#include "transport/reply_buffer.h"
#include "transport/session.h"
#include "wire.h"

namespace {

using namespace swl;
using namespace swl::test;

const std::string id = "0123456789abcdef";
const std::string handshake_body =
    "vorn_cmd" + le32(tag_root) + le32(8) + le32(tag_handshake) + le32(0);
const std::string login_payload =
    child(tag_session_id, id) + child(tag_user, "admin") + child(tag_password, "secret");
const std::string login_body = "vorn_cmd" + le32(tag_root) +
                               le32(uint32_t(login_payload.size() + 8)) + le32(tag_login) +
                               le32(uint32_t(login_payload.size())) + login_payload;

loopback_server* server = nullptr;

size_t keep_body(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

X509_STORE* bench_store() {
    static X509_STORE* const store = [] {
        X509_STORE* s = X509_STORE_new();
        X509_STORE_set_default_paths(s);
        X509_STORE_set_flags(s, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
        return s;
    }();
    return store;
}

CURLcode give_store(CURL*, void* ctx, void*) {
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ctx), bench_store());
    return CURLE_OK;
}

// One POST with a handle of its own, the library's options but for trust.
bool bare_post(const std::string& body, bool shared_store) {
    CURL* h = curl_easy_init();
    std::string url = "https://127.0.0.1:" + std::to_string(server->port()) + "/vorn_cmd/vorn_cmd";
    std::string reply;
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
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

// The pins file of this process (XDG_CONFIG_HOME is a folder of the bench's
// own) holds the loopback server's key while library_pinned runs, and
// nothing otherwise.
std::string pins_path;
std::string server_pin_line;

void exchanges(benchmark::State& state) {
    for (auto _ : state) {
        session_id sid;
        int rc = get_session_id(sid, "127.0.0.1", server->port(), 5);
        if (rc == 0)
            rc = cmd_login("127.0.0.1", server->port(), "admin", "secret", sid, 5);
        if (rc != 0) {
            state.SkipWithError("library exchange failed");
            break;
        }
    }
}

void library(benchmark::State& state) {
    std::remove(pins_path.c_str());
    exchanges(state);
}

void library_pinned(benchmark::State& state) {
    std::FILE* pins = std::fopen(pins_path.c_str(), "w");
    if (pins == nullptr || std::fputs(server_pin_line.c_str(), pins) < 0 ||
        std::fclose(pins) != 0) {
        state.SkipWithError("pins file not written");
        return;
    }
    exchanges(state);
    std::remove(pins_path.c_str());
}

void bare(benchmark::State& state, bool shared_store) {
    for (auto _ : state) {
        if (!bare_post(handshake_body, shared_store) || !bare_post(login_body, shared_store)) {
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

// Collecting a body at the size limit in 16 KiB chunks, beside copying the
// same chunks into a buffer reserved up front: growth must stay linear.
constexpr size_t chunk_size = 16 * 1024;
void collect_at_limit(benchmark::State& state) {
    std::vector<char> chunk(chunk_size, 'x');
    for (auto _ : state) {
        reply_buffer buffer;
        for (size_t n = 0; n < reply_limit; n += chunk_size)
            collect_reply(chunk.data(), 1, chunk.size(), &buffer);
        benchmark::DoNotOptimize(buffer.data);
    }
}
void copy_into_reserved(benchmark::State& state) {
    std::vector<char> chunk(chunk_size, 'x');
    for (auto _ : state) {
        std::unique_ptr<char[]> buffer(new char[reply_limit + 1]);
        for (size_t n = 0; n < reply_limit; n += chunk_size)
            std::memcpy(buffer.get() + n, chunk.data(), chunk_size);
        buffer[reply_limit] = 0;
        benchmark::DoNotOptimize(buffer.get());
    }
}
BENCHMARK(collect_at_limit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(copy_into_reserved)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(library)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(library_pinned)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(default_ca_load)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(shared_store)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Console output plus the ratios, taken from the medians when the run has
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
            const double ms = run.GetAdjustedRealTime(); // the benchmarks report in ms
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                median_[name] = ms;
            else if (run.run_type == Run::RT_Iteration)
                single_[name] = ms;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const double lib = pick("library"), a = pick("default_ca_load"), b = pick("shared_store");
        const double pinned = pick("library_pinned");
        std::ostream& out = GetOutputStream();
        if (lib <= 0 || a <= 0 || b <= 0) {
            out << "ratios: a run is missing\n";
            return;
        }
        char line[512];
        std::snprintf(line, sizeof line,
                      "time per exchange: library %.2f ms, shared store %.2f ms, "
                      "default CA load %.2f ms\n"
                      "library / shared store: %.2fx (target at most 1.10x)\n"
                      "default CA load / library: %.1fx (target at least 5x)\n",
                      lib / 2, b / 2, a / 2, lib / b, a / lib);
        out << line;
        if (pinned > 0) {
            std::snprintf(line, sizeof line,
                          "time per exchange with a pin: %.2f ms\n"
                          "library pinned / shared store: %.2fx (target at most 1.10x)\n",
                          pinned / 2, pinned / b);
            out << line;
        }
        const double grow = pick("collect_at_limit"), copy = pick("copy_into_reserved");
        if (grow > 0 && copy > 0) {
            std::snprintf(line, sizeof line,
                          "collecting 64 MiB: %.1f ms, %.2fx a copy into a reserved buffer\n", grow,
                          grow / copy);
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
    // The library's diagnostic lines (stdout) and libcurl's verbose trace
    // (stderr) would bury the results; the report goes to the original stdout.
    std::fflush(stdout);
    int report_fd = dup(1);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    close(null_fd);
    __gnu_cxx::stdio_filebuf<char> report_buf(report_fd, std::ios::out);
    std::ostream report(&report_buf);

    char config[] = "/tmp/swl-exchange-bench.XXXXXX";
    if (mkdtemp(config) == nullptr) {
        report << "no config folder\n";
        return 1;
    }
    setenv("XDG_CONFIG_HOME", config, 1);
    const std::string pins_dir = std::string(config) + "/swlink64";
    mkdir(pins_dir.c_str(), 0700);
    pins_path = pins_dir + "/pins";
    {
        std::FILE* pem = std::fopen(cert_path("server.pem").c_str(), "r");
        X509* cert = pem ? PEM_read_X509(pem, nullptr, nullptr, nullptr) : nullptr;
        if (pem)
            std::fclose(pem);
        char key[key_hash_size];
        if (!key_hash_of(cert, key)) {
            report << "no server certificate (run through run_exchange_bench.sh)\n";
            return 1;
        }
        X509_free(cert);
        server_pin_line = std::string("127.0.0.1 sha256//") + key + "\n";
    }

    benchmark::Initialize(&argc, argv);
    curl_global_init(CURL_GLOBAL_ALL);
    url_scheme.store("https");
    loopback_server loopback;
    if (!loopback.valid()) {
        report << "no loopback server (run through run_exchange_bench.sh)\n";
        return 1;
    }
    const std::string handshake_reply = message(tag_handshake, child(tag_session_id, id));
    const std::string login_reply =
        message(tag_login, child(tag_session_id, id) + child(tag_result, byte(0)));
    loopback.script([&](const std::string& request) {
        const bool handshake =
            request.size() >= 20 &&
            read_le32(reinterpret_cast<const uint8_t*>(request.data()) + 16) == tag_handshake;
        return scripted_reply{handshake ? handshake_reply : login_reply};
    });
    server = &loopback;

    ratio_reporter reporter;
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    report.flush();
    std::remove(pins_path.c_str());
    rmdir(pins_dir.c_str());
    rmdir(config);
    return 0;
}
