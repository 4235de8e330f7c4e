// File transfers, each beside its baselines in the same run, repetitions
// interleaved:
//   firmware  cmd_exchange_with_file (the library's streamed upload) beside
//             a plain libcurl upload of the same body (read function handing
//             over whatever room it is offered straight from the file) and
//             beside curl's command line on the same body in a file:
//               curl -sS -o REPLY -X POST -T BODY URL
//             (curl's default Expect: 100-continue, which the sink answers at
//             once). Throughput from each client's wall time, curl's from the
//             whole command (start-up and its CA load included) and, in its
//             own column, from curl's own time_total; and the process's peak
//             resident growth during the library's uploads. The endpoint is
//             files_tls_sink, which discards the body, so the clients are
//             what is compared.
//   export    do_config_export of a 10 MiB configuration from the simulated
//             device beside three plain libcurl POSTs (handshake, login,
//             export) that receive the same body and write the same file
// Run through run_files_bench.sh, which brings up the site and the sink.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codec/tags.h"
#include "codec/tlv.h"
#include "host/process_slots.h"
#include "ops/do_config_export.h"
#include "ops/fw_device_registry.h"
#include "status.h"
#include "transport/cmd_exchange_with_file.h"
#include "transport/result_rules.h"
#include "transport/session_sequence.h"
#include "transport/upload_source_registry.h"

namespace {

using clock_type = std::chrono::steady_clock;
FILE* report = stdout;
const char* device = nullptr;
int port = 443;        // the endpoint of the current measurement
int device_port = 443; // the simulated device (export)
std::string folder;

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// CPU seconds the sink has used so far (its pid from SWL_SINK_PID), or -1.
double sink_cpu_seconds() {
    const char* pid = std::getenv("SWL_SINK_PID");
    if (pid == nullptr)
        return -1;
    std::ifstream in(std::string("/proc/") + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14)
            utime = std::stoull(f);
        if (i == 15)
            stime = std::stoull(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Peak resident size starts again from the current one.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void make_image(const std::string& path, uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 gen(size);
    std::vector<uint64_t> block(1 << 14);
    for (uint64_t left = size; left > 0;) {
        for (auto& w : block)
            w = gen();
        const uint64_t n = std::min<uint64_t>(left, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
        left -= n;
    }
}

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    swl::write_le32(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}
std::string leaf(uint32_t tag, const std::string& payload) {
    std::string s = le32(tag) + le32(uint32_t(payload.size())) + payload;
    s.append((4 - payload.size() % 4) % 4, '\0');
    return s;
}
std::string message(uint32_t tag, const std::string& children) {
    const std::string element = le32(tag) + le32(uint32_t(children.size())) + children;
    return "vorn_cmd" + le32(swl::tag_root) + le32(uint32_t(element.size())) + element;
}
std::string id_text(const swl::session_id& id) {
    return std::string(reinterpret_cast<const char*>(id.bytes), 16);
}

// The firmware body's prefix for an image of `size` bytes.
std::string firmware_prefix(const swl::session_id& id, uint64_t size) {
    std::string p = message(swl::tag_firmware,
                            leaf(swl::tag_session_id, id_text(id)) + le32(swl::tag_data) + le32(0));
    auto grow = [&](size_t at) {
        swl::write_le32(reinterpret_cast<uint8_t*>(&p[at]),
                        swl::read_le32(reinterpret_cast<const uint8_t*>(&p[at])) + uint32_t(size));
    };
    grow(12);
    grow(20);
    grow(p.size() - 4);
    return p;
}

size_t into_string(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

struct plain_source {
    std::string prefix;
    size_t at = 0;
    FILE* file = nullptr;
};

size_t plain_read(char* dest, size_t size, size_t count, void* p) {
    auto& s = *static_cast<plain_source*>(p);
    size_t room = size * count, n = 0;
    if (s.at < s.prefix.size()) {
        n = std::min(room, s.prefix.size() - s.at);
        std::memcpy(dest, s.prefix.data() + s.at, n);
        s.at += n;
    }
    return n + std::fread(dest + n, 1, room - n, s.file);
}

std::string url() {
    return "https://" + std::string(device) + ":" + std::to_string(port) + "/vorn_cmd/vorn_cmd";
}

// One plain POST on a fresh handle with libcurl's defaults.
std::string plain_post(const std::string& body) {
    std::string reply;
    CURL* h = curl_easy_init();
    const std::string u = url();
    curl_easy_setopt(h, CURLOPT_URL, u.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &into_string);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_perform(h);
    curl_easy_cleanup(h);
    return reply;
}

bool reply_result_zero(const std::string& reply) {
    // session leaf (24 bytes) then the result leaf: result byte at offset 48
    return reply.size() >= 49 && reply[48] == 0;
}

// The sink's busy share (CPU seconds per second) during the library's
// uploads: well below 1, the sink kept up and the client set the pace.
std::vector<double> sink_busy;

double library_upload(const std::string& image, uint64_t size, long& growth_kib) {
    swl::session_id id;
    if (swl::open_session(device, port, "admin", "admin", 10, 10, id) < 0)
        return -1;
    swl::tlv_ptr request(swl::tlv_new());
    swl::tlv_list* list = swl::tlv_list_new();
    swl::tlv_elem* s = swl::tlv_new();
    swl::tlv_elem* d = swl::tlv_new();
    swl::tlv_set(s, swl::tag_session_id, 16, id.bytes);
    swl::tlv_set(d, swl::tag_data, 0, nullptr);
    swl::tlv_append(list, s);
    swl::tlv_append(list, d);
    swl::tlv_set_children(request.get(), swl::tag_firmware, list);
    FILE* f = std::fopen(image.c_str(), "rb");
    const long before = status_kib("VmRSS:");
    reset_peak();
    const double cpu0 = sink_cpu_seconds();
    const auto t0 = clock_type::now();
    swl::tlv_elem* raw = nullptr;
    const int rc =
        swl::cmd_exchange_with_file(&raw, device, port, request.get(), f, id, 600, nullptr);
    const double t = seconds_since(t0);
    if (cpu0 >= 0)
        sink_busy.push_back((sink_cpu_seconds() - cpu0) / t);
    growth_kib = std::max(growth_kib, status_kib("VmHWM:") - before);
    std::fclose(f);
    swl::tlv_ptr reply(raw);
    int result = -1;
    if (rc != swl::st_ok || !swl::last_result_value(reply.get(), &result) || result != 0)
        std::fprintf(report, "library upload failed: %d result %d\n", rc, result);
    return double(size) / t / 1e6;
}

double plain_upload(const std::string& image, uint64_t size) {
    swl::session_id id;
    if (swl::open_session(device, port, "admin", "admin", 10, 10, id) < 0)
        return -1;
    plain_source src{firmware_prefix(id, size), 0, std::fopen(image.c_str(), "rb")};
    std::string reply;
    CURL* h = curl_easy_init();
    const std::string u = url();
    curl_easy_setopt(h, CURLOPT_URL, u.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(src.prefix.size() + size));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &plain_read);
    curl_easy_setopt(h, CURLOPT_READDATA, &src);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &into_string);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    const auto t0 = clock_type::now();
    curl_easy_perform(h);
    const double t = seconds_since(t0);
    curl_easy_cleanup(h);
    std::fclose(src.file);
    if (!reply_result_zero(reply))
        std::fprintf(report, "plain upload failed (%zu reply bytes)\n", reply.size());
    return double(size) / t / 1e6;
}

// curl's command line with the whole body in a file, as a host script would.
// `own` is the throughput by curl's own time_total (no process start-up).
double cli_upload(const std::string& image, uint64_t size, double& own) {
    own = -1;
    swl::session_id id;
    if (swl::open_session(device, port, "admin", "admin", 10, 10, id) < 0)
        return -1;
    const std::string body = folder + "/body.bin";
    {
        std::ofstream out(body, std::ios::binary);
        out << firmware_prefix(id, size);
        std::ifstream in(image, std::ios::binary);
        out << in.rdbuf();
    }
    const std::string command = "curl -sS -o " + folder + "/cli.reply -X POST -T " + body + " " +
                                url() + " -w '%{http_code} %{time_total}' >" + folder +
                                "/cli.status 2>&1";
    const auto t0 = clock_type::now();
    const int rc = std::system(command.c_str());
    const double t = seconds_since(t0);
    std::remove(body.c_str());
    std::ifstream reply(folder + "/cli.reply", std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(reply)), {});
    std::ifstream status_file(folder + "/cli.status");
    const std::string status((std::istreambuf_iterator<char>(status_file)), {});
    if (rc != 0 || !reply_result_zero(got))
        std::fprintf(report, "curl command failed: %d, %zu reply bytes: %s\n", rc, got.size(),
                     status.c_str());
    const size_t space = status.find(' ');
    const double total = space == std::string::npos ? 0 : std::atof(status.c_str() + space + 1);
    if (total > 0)
        own = double(size) / total / 1e6;
    return double(size) / t / 1e6;
}

double library_export(const std::string& target) {
    const auto t0 = clock_type::now();
    const int rc =
        swl::do_config_export(device, device_port, target.c_str(), 1, "admin", "admin", 10);
    const double t = seconds_since(t0);
    if (rc != 0)
        std::fprintf(report, "library export failed: %d\n", rc);
    return t * 1e3;
}

double plain_export(const std::string& target) {
    const auto t0 = clock_type::now();
    const std::string hs = plain_post(message(swl::tag_handshake, ""));
    const std::string sid = hs.size() >= 40 ? hs.substr(24, 16) : std::string(16, '\0');
    plain_post(message(swl::tag_login, leaf(swl::tag_session_id, sid) +
                                           leaf(swl::tag_user, "admin") +
                                           leaf(swl::tag_password, "admin")));
    const std::string reply = plain_post(
        message(swl::tag_config_export, leaf(swl::tag_session_id, sid) +
                                            leaf(swl::tag_export_selector, std::string(1, '\1'))));
    // session, result, then the data leaf's header and payload
    const size_t at = 16 + 24 + 12;
    const uint32_t n = reply.size() >= at + 8
                           ? swl::read_le32(reinterpret_cast<const uint8_t*>(reply.data() + at + 4))
                           : 0;
    if (n == 0 || reply.size() < at + 8 + n)
        std::fprintf(report, "plain export got %zu bytes\n", reply.size());
    else {
        FILE* f = std::fopen(target.c_str(), "wb");
        std::fwrite(reply.data() + at + 8, 1, n, f);
        std::fclose(f);
    }
    return seconds_since(t0) * 1e3;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One table of firmware uploads to the endpoint at `port`.
void firmware_table(const std::vector<uint64_t>& sizes, int reps) {
    FILE* out = report;
    std::fprintf(out, "firmware upload throughput (MB/s, median of %d, interleaved)\n", reps);
    std::fprintf(out, "%-8s %9s %11s %9s %9s %9s %9s %9s %14s\n", "image", "library", "plain_curl",
                 "curl_cmd", "curl_own", "vs_plain", "vs_cmd", "vs_own", "rss_growth_kib");
    for (uint64_t size : sizes) {
        const std::string image = folder + "/image-" + std::to_string(size >> 20) + ".bin";
        make_image(image, size);
        std::vector<double> lib, plain, cli, own;
        long growth = 0;
        sink_busy.clear();
        for (int r = 0; r < reps; ++r) {
            lib.push_back(library_upload(image, size, growth));
            plain.push_back(plain_upload(image, size));
            double o = 0;
            cli.push_back(cli_upload(image, size, o));
            own.push_back(o);
        }
        std::fprintf(out, "%-8s %9.0f %11.0f %9.0f %9.0f %9.2f %9.2f %9.2f %14ld\n",
                     (std::to_string(size >> 20) + "MiB").c_str(), median(lib), median(plain),
                     median(cli), median(own), median(lib) / median(plain),
                     median(lib) / median(cli), median(lib) / median(own), growth);
        if (!sink_busy.empty())
            std::fprintf(out,
                         "%-8s sink busy during the library's uploads: %.2f CPU s/s (median)\n", "",
                         median(sink_busy));
        std::fflush(out);
        std::remove(image.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(report, "usage: %s DEVICE DEVICE_PORT SINK_PORT FOLDER [REPS] [quick]\n",
                     argv[0]);
        return 2;
    }
    device = argv[1];
    device_port = std::atoi(argv[2]);
    const int sink_port = std::atoi(argv[3]);
    folder = argv[4];
    const int reps = argc > 5 ? std::atoi(argv[5]) : 5;
    const bool quick = argc > 6 && std::strcmp(argv[6], "quick") == 0;
    // The library's log lines and libcurl's verbose trace would bury the
    // report: it goes to the original standard output, they to /dev/null.
    report = fdopen(dup(1), "w");
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    curl_global_init(CURL_GLOBAL_ALL);
    swl::url_scheme.store("https");
    swl::upload_source_registry_create();
    swl::fw_device_registry_create();
    FILE* out = report;

    if (quick) {
        // the simulated device, to show how the clients meet its behaviour
        port = device_port;
        firmware_table({uint64_t(64) << 20}, reps);
        return 0;
    }
    std::fprintf(out, "endpoint: files_tls_sink on %s:%d\n", device, sink_port);
    port = sink_port;
    firmware_table({uint64_t(64) << 20, uint64_t(1) << 30}, reps);

    port = device_port;
    std::fprintf(out, "\nexport of a 10 MiB configuration (ms per export, median of %d)\n",
                 reps * 3);
    std::vector<double> lib, plain;
    const std::string target = folder + "/export.cfg";
    for (int r = 0; r < reps * 3; ++r) {
        lib.push_back(library_export(target));
        plain.push_back(plain_export(target));
    }
    std::fprintf(out, "%-10s %12s %10s\n", "library", "plain_curl", "ratio");
    std::fprintf(out, "%-10.1f %12.1f %10.2f\n", median(lib), median(plain),
                 median(lib) / median(plain));
    std::remove(target.c_str());
    return 0;
}
