// The sweep's pure parts: the echo request, the range walk and the refusals
// that come before any socket is opened.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery/ping_engine.h"
#include "discovery/unicast_search.h"
#include "platform/sockets_layer.h"

namespace swl {
namespace {

// The ones' complement sum over a message that carries a correct checksum.
uint16_t folded_sum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    // The loop reads whole big-endian 16-bit words and leaves out a last odd byte, so n has to be
    // even for the sum to cover the full message.
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += uint32_t(p[i] << 8 | p[i + 1]);
    // Carries above bit 15 are added back into the low half. One pass may not be enough: 0x1ffff
    // folds to 0x10000, which still has a carry and folds again to 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

TEST(EchoRequest, EachTryCarriesItsSequenceAndAValidChecksum) {
    for (int32_t retry = 0; retry <= ping_last_retry; ++retry) {
        uint8_t req[ping_request_size];
        // The array starts uninitialised, so every byte compared or summed below has to be written
        // by this call.
        build_echo_request(req, retry);
        EXPECT_EQ(req[0], 8);
        EXPECT_EQ(req[1], 0);
        EXPECT_EQ(req[4], 0x23);
        EXPECT_EQ(req[5], 0x01);
        EXPECT_EQ(req[6], retry + 1) << "sequence, little-endian";
        EXPECT_EQ(req[7], 0);
        EXPECT_EQ(std::memcmp(req + 8, "VORNVORNVORNVORN", 16), 0);
        // The checksum field holds the complement of the sum of all other words, so adding it in
        // gives all ones. A wrong byte order or a sequence changed after the checksum was computed
        // would show here.
        EXPECT_EQ(folded_sum(req, sizeof req), 0xffff) << "retry " << retry;
    }
}

struct range_case {
    const char* name;
    const char* start;
    const char* end;
    // A return code other than 0 ends the test early, so texts is compared only for accepted
    // ranges.
    int rc;
    std::vector<std::string> texts;
};

class RangeTexts : public ::testing::TestWithParam<range_case> {};

TEST_P(RangeTexts, WalksTheRangeOrRefusesIt) {
    const auto& c = GetParam();
    sweep_texts texts;
    ASSERT_EQ(make_range_texts(c.start, c.end, texts), c.rc);
    if (c.rc != 0)
        return;
    // Fatal on a mismatch, because the loop below indexes list() by the expected count and could
    // read past a shorter list.
    ASSERT_EQ(texts.count(), static_cast<int32_t>(c.texts.size()));
    for (size_t i = 0; i < c.texts.size(); ++i)
        EXPECT_STREQ(texts.list()[i], c.texts[i].c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RangeTexts,
    ::testing::Values(
        range_case{"three", "10.0.0.1", "10.0.0.3", 0, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        range_case{"one", "10.0.0.7", "10.0.0.7", 0, {"10.0.0.7"}},
        range_case{
            "across_octets", "10.0.0.255", "10.0.1.1", 0, {"10.0.0.255", "10.0.1.0", "10.0.1.1"}},
        range_case{"start_after_end", "10.0.0.9", "10.0.0.1", 0, {}},
        range_case{"start_after_end_by_far", "255.255.255.255", "0.0.0.0", 0, {}},
        range_case{"start_not_an_address", "10.0.0", "10.0.0.3", -1, {}},
        range_case{"end_not_an_address", "10.0.0.1", "ten", -1, {}},
        range_case{"null_start", nullptr, "10.0.0.3", -1, {}},
        range_case{"end_all_ones", "255.255.255.250", "255.255.255.255", -1, {}},
        range_case{"count_of_two_to_the_31", "0.0.0.0", "127.255.255.255", -1, {}},
        range_case{"count_of_all_but_one", "0.0.0.0", "255.255.255.254", -1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// An engine holding one task in flight, without sockets or threads.
struct one_task_engine {
    ping_engine engine;
    // Network byte order as a little-endian host reads it: the bytes in memory are 0a e7 00 05.
    static constexpr uint32_t address = 0x0500e70a; // 10.231.0.5
    explicit one_task_engine(int32_t retry = 0, const sweep_hooks& hooks = {})
        : engine(hooks, sweep_pacing{}) {
        // No wake event without the sockets layer on Windows; these steps
        // need only the containers.
        EXPECT_TRUE(engine.put_in_flight({address, no_socket, retry, 0}, icmp_socket_owner{}));
    }
    bool in_flight() { return engine.is_in_flight(address); }
};

// Shared by all the match cases, so each one clears it before feeding its datagram.
std::vector<uint32_t> live_seen;
void note_live(ping_engine&, uint32_t address, uint32_t) {
    live_seen.push_back(address);
}

// An echo reply as a raw socket delivers it: IPv4 header (ihl words), then
// type, code, checksum, identifier.
std::vector<uint8_t> reply(int ihl, uint8_t id0, uint8_t id1, size_t cut = 0) {
    // Header, 8 bytes of ICMP header and 16 of payload: 44 bytes for ihl 5. The zero fill also
    // sets the ICMP type to 0, which is an echo reply.
    std::vector<uint8_t> d(size_t(ihl) * 4 + 8 + 16, 0);
    // The high half is IP version 4 and the low half the header length in 32-bit words, so ihl 5
    // gives 0x45.
    d[0] = static_cast<uint8_t>(0x40 | ihl);
    // The identifier's place moves with the header length: byte 24 for ihl 5, byte 28 for ihl 6.
    d[size_t(ihl) * 4 + 4] = id0;
    d[size_t(ihl) * 4 + 5] = id1;
    // A cut of 0 keeps the whole datagram. With ihl 5, a cut of 25 keeps the identifier's first
    // byte and drops its second.
    if (cut)
        d.resize(cut);
    return d;
}

// An echo reply as a datagram socket delivers it: the ICMP message alone,
// with the identifier the kernel chose.
std::vector<uint8_t> datagram_reply(uint8_t id0, uint8_t id1, size_t cut = 0) {
    std::vector<uint8_t> d(8 + 16, 0);
    d[4] = id0;
    d[5] = id1;
    if (cut)
        d.resize(cut);
    return d;
}

struct match_case {
    const char* name;
    uint32_t sender;
    std::vector<uint8_t> datagram;
    int rc;
    bool stays_in_flight;
    // Defaulted so that the raw cases can leave it out.
    icmp_kind kind = icmp_kind::raw;
};

class MatchPingReply : public ::testing::TestWithParam<match_case> {};

// The return code tells three outcomes apart: 0 ends the task and reports the address live, 1
// ignores the datagram though its sender has a task, and -1 means that the sender has none. In the
// last two the engine's own task has to stay in flight.
TEST_P(MatchPingReply, OnlyOurOwnReplyEndsTheTask) {
    const auto& c = GetParam();
    sweep_hooks hooks;
    hooks.live_address_callback = note_live;
    one_task_engine e(0, hooks);
    live_seen.clear();
    // The kind decides where the identifier is looked for and whether it must match, so it is
    // switched before the datagram is handed over.
    if (c.kind == icmp_kind::datagram)
        e.engine.turn_to_datagram();
    icmp_socket_owner landed;
    EXPECT_EQ(e.engine.match_reply(c.sender, c.datagram.data(), c.datagram.size(), 0, landed),
              c.rc);
    // The live callback may run on a pool thread; waiting here lets live_seen be read below
    // without a race.
    e.engine.finish_queries();
    EXPECT_EQ(e.in_flight(), c.stays_in_flight);
    EXPECT_EQ(e.engine.in_flight_count(), c.stays_in_flight ? 1 : 0);
    EXPECT_EQ(live_seen.size(), c.rc == 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchPingReply,
    ::testing::Values(match_case{"ours", one_task_engine::address, reply(5, 0x23, 0x01), 0, false},
                      match_case{"ours_after_ip_options", one_task_engine::address,
                                 reply(6, 0x23, 0x01), 0, false},
                      match_case{"other_identifier", one_task_engine::address, reply(5, 0x01, 0x23),
                                 1, true},
                      match_case{"cut_before_identifier", one_task_engine::address,
                                 reply(5, 0x23, 0x01, 25), 1, true},
                      match_case{"no_task_for_sender", 0x0600e70a, reply(5, 0x23, 0x01), -1, true},
                      // The kernel matched it to the socket: any identifier is ours.
                      match_case{"datagram_kernel_identifier", one_task_engine::address,
                                 datagram_reply(0x9c, 0x41), 0, false, icmp_kind::datagram},
                      match_case{"datagram_read_as_raw", one_task_engine::address,
                                 datagram_reply(0x23, 0x01), 1, true},
                      match_case{"datagram_cut_before_identifier", one_task_engine::address,
                                 datagram_reply(0x9c, 0x41, 5), 1, true, icmp_kind::datagram}),
    [](const auto& info) { return std::string(info.param.name); });

// A timeout takes the task out of flight and queues it with the next retry number: retry 3 comes
// back as 4, and retry 4, the fifth request, is dropped with -1.
TEST(RetryTask, QueuesAgainUntilTheFifthRequestThenGivesUp) {
    for (int32_t retry = 0; retry <= ping_last_retry; ++retry) {
        one_task_engine e(retry);
        const bool last = retry == ping_last_retry;
        EXPECT_EQ(e.engine.task_timed_out(one_task_engine::address), last ? -1 : 0) << retry;
        EXPECT_FALSE(e.in_flight());
        EXPECT_EQ(e.engine.in_flight_count(), 0);
        ping_task queued{};
        if (last) {
            EXPECT_FALSE(e.engine.take_pending(queued)) << "given up";
        } else {
            // Fatal when nothing is queued, since the checks below read the task that this call
            // fills in.
            ASSERT_TRUE(e.engine.take_pending(queued));
            EXPECT_EQ(queued.retry, retry + 1);
            EXPECT_EQ(queued.socket, -1) << "a queued task holds no socket";
        }
        // A task no longer in flight is not timed out twice.
        EXPECT_EQ(e.engine.task_timed_out(one_task_engine::address), 0);
        // A second decrement for the same task would show here as -1.
        EXPECT_EQ(e.engine.in_flight_count(), 0);
    }
}

TEST(UnicastSearch, RefusedBeforeAnySocket) {
    const char* one[] = {"127.0.0.1"};
    // A process-wide switch, turned off again right after the call so that later searches can
    // start.
    sockets_layer_refuse_start_for_test(true);
    EXPECT_EQ(unicast_search(one, 1, 443, 100), -1);
    sockets_layer_refuse_start_for_test(false);
    // The refused start must not stay counted.
    EXPECT_EQ(sockets_layer_start_count(), 0);

    // While this claim is held, a search has to be refused, both through unicast_search and
    // through a second claim passed on directly.
    const sweep_claim running;
    ASSERT_TRUE(running.held());
    EXPECT_EQ(unicast_search(one, 1, 444, 100), -1);
    const sweep_claim second;
    EXPECT_FALSE(second.held());
    EXPECT_EQ(ip_search_devices(second, one, 1, 100, sweep_hooks{}), -1);
}

struct pacing_case {
    const char* name;
    const char* wait; // nullptr: unset
    const char* tries;
    int wait_ms;
    int tries_out;
};

#if defined(_WIN32) // the C runtime's names for the same two calls
// The third parameter, which says whether to overwrite, is ignored, as _putenv_s replaces an
// existing value anyway.
int setenv(const char* name, const char* value, int) {
    return _putenv_s(name, value);
}
int unsetenv(const char* name) {
    return _putenv_s(name, "");
}
#endif

class SweepPacing : public ::testing::TestWithParam<pacing_case> {};

TEST_P(SweepPacing, ReadAtTheStartWithinItsRangeOrTheDefault) {
    const auto& c = GetParam();
    // Both variables are set or removed in each case, because the environment belongs to the whole
    // process and a value from outside would otherwise leak in.
    c.wait ? setenv(sweep_wait_variable, c.wait, 1) : unsetenv(sweep_wait_variable);
    c.tries ? setenv(sweep_tries_variable, c.tries, 1) : unsetenv(sweep_tries_variable);
    const sweep_pacing p = read_sweep_pacing();
    // Cleared before the expectations; p already holds what was read.
    unsetenv(sweep_wait_variable);
    unsetenv(sweep_tries_variable);
    EXPECT_EQ(p.wait_ms, c.wait_ms);
    EXPECT_EQ(p.tries, c.tries_out);
}

// A value out of range falls back to the default and isn't clamped: 99 gives 6000, not 100, and 0
// tries give 5, not 1. Each variable is judged alone, so 6001 with 2 tries keeps the 2. Text after
// the number refuses the whole value.
INSTANTIATE_TEST_SUITE_P(Cases, SweepPacing,
                         ::testing::Values(pacing_case{"unset", nullptr, nullptr, 6000, 5},
                                           pacing_case{"fping_like", "500", "3", 500, 3},
                                           pacing_case{"lowest", "100", "1", 100, 1},
                                           pacing_case{"highest", "6000", "5", 6000, 5},
                                           pacing_case{"wait_below", "99", nullptr, 6000, 5},
                                           pacing_case{"wait_above", "6001", "2", 6000, 2},
                                           pacing_case{"tries_zero", "250", "0", 250, 5},
                                           pacing_case{"tries_six", nullptr, "6", 6000, 5},
                                           pacing_case{"not_numbers", "5s", "two", 6000, 5},
                                           pacing_case{"trailing_text", "500ms", "3 ", 6000, 5},
                                           pacing_case{"empty", "", "", 6000, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pool runs many live addresses at once, yet hands records over one at
// a time, each once, and finishes every queued one before it returns.
std::atomic<int> jobs_now{0}, jobs_peak{0}, reports_now{0}, reports_peak{0};
// Guards the map even if two reports overlap, so that such a failure shows as a peak above 1 and
// not as a data race.
std::mutex reported_lock;
std::map<uint32_t, int> reported;

void note_report(const search_dev* dev) {
    const int now = ++reports_now;
    // Raises the peak to now unless another thread has stored a higher one; a failed exchange
    // reloads peak, and the comparison is made again.
    for (int peak = reports_peak.load();
         now > peak && !reports_peak.compare_exchange_weak(peak, now);)
        ;
    // Stretches the report so that an overlapping one would be counted. It sleeps outside the
    // lock, which would otherwise serialise the very thing being measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard guard(reported_lock);
        ++reported[dev->ip];
    }
    --reports_now;
}

void slow_live(ping_engine& engine, uint32_t address, uint32_t host_address) {
    const int now = ++jobs_now;
    for (int peak = jobs_peak.load(); now > peak && !jobs_peak.compare_exchange_weak(peak, now);)
        ;
    // Long enough for queued jobs to overlap; run one by one, the hundred would take two seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    search_dev dev{};
    dev.ip = address;
    dev.host = host_address;
    engine.report(&dev);
    // Lowered only after the report, so a job waiting its turn to report still counts as running.
    --jobs_now;
}

TEST(QueryPool, BoundedParallelQueriesOneRecordAtATimeEachOnce) {
    sweep_hooks hooks;
    hooks.live_address_callback = slow_live;
    hooks.report = note_report;
    ping_engine engine(hooks, sweep_pacing{});
    constexpr uint32_t n = 100;
    for (uint32_t i = 1; i <= n; ++i)
        engine.live_address_found({i, 7});
    // Has to come before the checks, which read the map without its lock.
    engine.finish_queries();
    EXPECT_EQ(reported.size(), n) << "finish returned before every queued query ended";
    for (const auto& [ip, times] : reported)
        EXPECT_EQ(times, 1) << ip;
    EXPECT_EQ(reports_peak.load(), 1) << "two records reached the host at once";
    EXPECT_GT(jobs_peak.load(), 1) << "the queries ran one after another";
    EXPECT_LE(jobs_peak.load(), static_cast<int>(query_pool_threads));
    // Once finished, a late live address still gets its work, on the caller.
    engine.live_address_found({n + 1, 7});
    EXPECT_EQ(reported.count(n + 1), 1u);
}

} // namespace
} // namespace swl
