// vorn-devsim: one simulated switch. Runs until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include <malloc.h>
#include <pthread.h>

#include <openssl/rand.h>
#include <openssl/ssl.h>

#include "control_channel.h"
#include "http_server.h"
#include "options.h"
#include "udp_discovery.h"

using namespace devsim;

// Returns 2 when a setup step fails, before any server thread runs, and 0 after a stop by signal.
int main(int argc, char** argv) {
    // Few arenas: the worker threads take turns, and memory per device counts.
    mallopt(M_ARENA_MAX, 2);
    // No error strings: they cost resident memory in every device process.
    OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_SSL_STRINGS | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS,
                     nullptr);
    options opt;
    std::string error;
    if (!parse_options(argc, argv, opt, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    device_state state;
    state.random_bytes = [](uint8_t* p, size_t n) { RAND_bytes(p, int(n)); };
    if (!initial_state(opt, state, &error)) {
        std::fprintf(stderr, "vorn-devsim: %s\n", error.c_str());
        return 2;
    }
    tls_context tls;
    if (!tls.load(opt.cert, opt.untrusted, opt.wrongname, opt.tls_legacy, &error)) {
        std::fprintf(stderr, "vorn-devsim: %s\n", error.c_str());
        return 2;
    }
    if (!opt.record_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(opt.record_dir, ec);
        if (ec) {
            std::fprintf(stderr, "vorn-devsim: cannot create %s: %s\n", opt.record_dir.c_str(),
                         ec.message().c_str());
            return 2;
        }
    }
    fault_table faults;
    for (const auto& written : opt.faults)
        faults.add(*parse_fault(written, nullptr));
    // Each call uses up one count of a cert fault, so one with a count of 1 changes a single
    // choice. Without a fault the normal certificate is chosen.
    tls.set_chooser([&faults] {
        auto f = faults.take_connection(fault_type::cert);
        if (!f || f->word == "normal")
            return cert_choice::normal;
        return f->word == "untrusted" ? cert_choice::untrusted : cert_choice::wrongname;
    });

    // Every thread started from here on inherits the blocked signals; main
    // alone waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the peer has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    std::mutex state_mutex;
    recorder records(opt.record_dir);
    stop_signal stop;
    // The three servers share this one state and mutex. What the context refers to is declared
    // ahead of them, so it is destroyed after them.
    server_context ctx{state, state_mutex, faults, records, stop};
    http_server https(ctx, tls, opt.workers);
    udp_discovery discovery(ctx);
    control_channel control(ctx);
    // Everything is bound before anything starts, and the first failure skips the rest, so error
    // holds that step's message.
    if (!https.bind(opt.ip, opt.port, &error) ||
        !discovery.bind(opt.disc_port, state.net.ip, &error) ||
        (!opt.control.empty() && !control.bind(opt.control, &error))) {
        std::fprintf(stderr, "vorn-devsim: %s\n", error.c_str());
        return 2;
    }
    https.start();
    discovery.start();
    if (!opt.control.empty())
        control.start();
    std::printf("vorn-devsim ready https=%s:%u udp=%u control=%s\n", opt.ip.c_str(), opt.port,
                opt.disc_port, opt.control.empty() ? "-" : opt.control.c_str());
    // Standard output to a pipe is buffered, so without the flush a parent waiting for the ready
    // line would not see it.
    std::fflush(stdout);

    int sig = 0;
    // A signal that came during startup is still pending because it was blocked, so this returns
    // at once.
    sigwait(&signals, &sig);
    // The threads must end before the objects they share go out of scope.
    control.stop();
    discovery.stop();
    https.stop();
    std::printf("vorn-devsim stopped (signal %d)\n", sig);
    return 0;
}
