// The ARP steps against the kernel's own tables, inside the namespace that
// run_in_netns.sh made for this run (main refuses to run anywhere else).
// Tables are checked with `ip neigh`, independently of the code under test.
#include "arp/clear_arp_table_string.h"
#include "arp/delete_arp_entries.h"
#include "arp/delete_arp_table.h"
#include "arp/neighbour_pin.h"
#include "arp/set_arp_table.h"
#include "arp/set_arp_table_string.h"
#include "platform/hw_address_lookup.h"
#include "platform/interface_table.h"
#include "platform/last_error.h"
#include "platform/neighbour_table.h"
#include "status.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace swl {
namespace {

using rows = std::vector<std::string>;

int sh(const std::string& cmd) {
    return std::system(cmd.c_str());
}

// The IPv4 neighbour entries but multicast ones, as `ip` prints them, sorted.
rows ip_neigh() {
    rows out;
    FILE* p = popen("ip -4 neigh show nud all", "r");
    if (!p)
        return out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
            s.pop_back();
        int first_octet = std::atoi(s.c_str());
        if (!s.empty() && (first_octet < 224 || first_octet > 239))
            out.push_back(s);
    }
    pclose(p);
    std::sort(out.begin(), out.end());
    return out;
}

void seed(const rows& cmds) {
    for (const std::string& c : cmds)
        ASSERT_EQ(sh("ip neigh replace " + c), 0) << c;
}

std::string set_line(int result, int err) {
    return "[set arp table string] returns " + std::to_string(result) +
           ". Last error = " + std::to_string(err) + "\n";
}

const char* const mac_a = "00:1a:2b:3c:4d:5e";
const char* const stale_50_swt0 = "10.77.1.50 lladdr 00:00:00:00:50:00 dev swt0 nud stale";
const char* const perm_50_swt2 = "10.77.1.50 lladdr 00:00:00:00:50:02 dev swt2 nud permanent";
const char* const perm_51_swt0 = "10.77.1.51 lladdr 00:00:00:00:51:00 dev swt0 nud permanent";
const char* const shown_stale_50 = "10.77.1.50 dev swt0 lladdr 00:00:00:00:50:00 STALE";
const char* const shown_perm_51 = "10.77.1.51 dev swt0 lladdr 00:00:00:00:51:00 PERMANENT";

class SiteTable : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(sh("ip -4 neigh flush nud all"), 0); }
};

struct set_case {
    const char* name;
    rows before;
    const char* device;
    const char* mac;
    const char* iface;
    int result;
    rows after;            // the 10.77 entries afterwards, unless unchanged
    bool unchanged;        // the entries afterwards are those before
    const char* first_log; // the conversion's error line, or ""
};

// clang-format off
const set_case set_cases[] = {
    {"pins_new_address", {}, "10.77.1.50", "00-1A-2b-3C-4d-5E", "10.77.1.1",
     0, {"10.77.1.50 dev swt0 lladdr 00:1a:2b:3c:4d:5e PERMANENT"}, false, ""},
    {"replaces_every_earlier_entry_on_any_interface",
     {stale_50_swt0, perm_50_swt2, perm_51_swt0}, "10.77.1.50", mac_a, "10.77.2.1",
     0, {"10.77.1.50 dev swt2 lladdr 00:1a:2b:3c:4d:5e PERMANENT", shown_perm_51}, false, ""},
    {"short_mac_zero_filled", {}, "10.77.1.50", "aa:bb:cc", "10.77.1.1",
     0, {"10.77.1.50 dev swt0 lladdr aa:bb:cc:00:00:00 PERMANENT"}, false, ""},
    {"zero_interface_changes_nothing", {stale_50_swt0, perm_50_swt2}, "10.77.1.50", mac_a, "0.0.0.0",
     -1, {}, true, ""},
    {"loopback_interface_gets_no_entry", {}, "127.0.0.5", mac_a, "127.0.0.1",
     -1, {}, true, ""},
    {"interface_down_changes_nothing", {stale_50_swt0}, "10.77.1.50", mac_a, "10.77.4.1",
     0, {}, true, ""},
    {"unowned_interface_changes_nothing", {stale_50_swt0, perm_50_swt2}, "10.77.1.50", mac_a, "10.77.9.9",
     0, {}, true, ""},
    {"device_text_not_converting_changes_nothing", {stale_50_swt0}, "10.77.1.500", mac_a, "10.77.1.1",
     -1, {}, true, "error ret=22\n"},
    {"interface_text_not_converting_changes_nothing", {stale_50_swt0}, "10.77.1.50", mac_a, "swt0",
     -1, {}, true, "error ret=22\n"},
    {"null_device_changes_nothing", {stale_50_swt0}, nullptr, mac_a, "10.77.1.1",
     -1, {}, true, "error ret=22\n"},
};
// clang-format on

class SiteSet : public SiteTable, public ::testing::WithParamInterface<set_case> {};

TEST_P(SiteSet, TableAfterwards) {
    const set_case& c = GetParam();
    seed(c.before);
    rows before = ip_neigh();
    ::testing::internal::CaptureStdout();
    int result = set_arp_table_string(c.device, c.mac, c.iface);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(ip_neigh(), c.unchanged ? before : c.after);
    // A text that did not convert leaves its error in the closing line too.
    const std::string first(c.first_log);
    if (!first.empty()) {
        EXPECT_EQ(out, first + set_line(c.result, EINVAL));
    } else {
        std::string head = set_line(c.result, 0);
        head.resize(head.size() - 2); // the error value of a success is not ours to fix
        EXPECT_EQ(out.rfind(head, 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SiteSet, ::testing::ValuesIn(set_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The native method's worker does the same work without the closing line.
TEST_F(SiteTable, SetWorkerWritesNoClosingLine) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(set_arp_table("10.77.1.50", mac_a, "10.77.1.1"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ip_neigh(), rows{"10.77.1.50 dev swt0 lladdr 00:1a:2b:3c:4d:5e PERMANENT"});
}

// A command's bracket: pinned while it runs, nothing left for the device after.
TEST_F(SiteTable, CommandBracketLeavesNoEntry) {
    seed({perm_50_swt2, perm_51_swt0});
    ::testing::internal::CaptureStdout();
    set_arp_table_string("10.77.1.50", mac_a, "10.77.1.1");
    EXPECT_EQ(ip_neigh(),
              (rows{"10.77.1.50 dev swt0 lladdr 00:1a:2b:3c:4d:5e PERMANENT", shown_perm_51}));
    clear_arp_table_string("10.77.1.50");
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ip_neigh(), rows{shown_perm_51});
}

// A command's bracket (neighbour_pin): what the table holds while the command runs
// and after it ends. The pin carries the library's mark ("proto 247"); an
// administrator's PERMANENT entry comes back afterwards; a bracket whose pin
// made nothing clears nothing.
const char* const admin_50_swt0 = "10.77.1.50 lladdr 00:00:00:00:50:01 dev swt0 nud permanent";
const char* const shown_admin_50_swt0 = "10.77.1.50 dev swt0 lladdr 00:00:00:00:50:01 PERMANENT";
const char* const shown_perm_50_swt2 = "10.77.1.50 dev swt2 lladdr 00:00:00:00:50:02 PERMANENT";
const char* const pinned_50_swt0 =
    "10.77.1.50 dev swt0 lladdr 00:1a:2b:3c:4d:5e PERMANENT proto 247";
const char* const mac_b = "00:1a:2b:3c:4d:5f";
const char* const pinned_b_50_swt0 =
    "10.77.1.50 dev swt0 lladdr 00:1a:2b:3c:4d:5f PERMANENT proto 247";

struct bracket_case {
    const char* name;
    rows before;
    const char* device;
    const char* iface;
    rows during;
    rows after;
    bool unchanged; // during and after: the entries before
};

// clang-format off
const bracket_case bracket_cases[] = {
    {"admins_entry_on_the_pinned_interface_comes_back", {admin_50_swt0, perm_51_swt0},
     "10.77.1.50", "10.77.1.1",
     {pinned_50_swt0, shown_perm_51}, {shown_admin_50_swt0, shown_perm_51}, false},
    {"admins_entry_on_another_interface_comes_back", {perm_50_swt2},
     "10.77.1.50", "10.77.1.1", {pinned_50_swt0}, {shown_perm_50_swt2}, false},
    {"entries_of_other_states_go",
     {stale_50_swt0, "10.77.1.50 lladdr 00:00:00:00:50:02 dev swt2 nud noarp"},
     "10.77.1.50", "10.77.1.1", {pinned_50_swt0}, {}, false},
    {"pin_left_by_a_dead_process_is_cleared",
     {"10.77.1.50 lladdr 00:00:00:00:50:0f dev swt2 nud permanent protocol 247"},
     "10.77.1.50", "10.77.1.1", {pinned_50_swt0}, {}, false},
    {"no_entry_before_none_after", {perm_51_swt0},
     "10.77.1.50", "10.77.1.1", {pinned_50_swt0, shown_perm_51}, {shown_perm_51}, false},
    {"unowned_interface_clears_nothing", {stale_50_swt0, perm_50_swt2},
     "10.77.1.50", "10.77.9.9", {}, {}, true},
    {"zero_interface_clears_nothing", {stale_50_swt0, perm_50_swt2},
     "10.77.1.50", "0.0.0.0", {}, {}, true},
    {"interface_down_clears_nothing", {stale_50_swt0},
     "10.77.1.50", "10.77.4.1", {}, {}, true},
    {"interface_text_not_converting_clears_nothing", {stale_50_swt0, perm_50_swt2},
     "10.77.1.50", "swt0", {}, {}, true},
    {"device_text_not_converting_clears_nothing", {stale_50_swt0},
     "10.77.1.500", "10.77.1.1", {}, {}, true},
    {"entry_refused_clears_nothing", {"127.0.0.5 lladdr 00:00:00:00:05:00 dev swt2 nud stale"},
     "127.0.0.5", "127.0.0.1", {}, {}, true},
};
// clang-format on

class SiteBracket : public SiteTable, public ::testing::WithParamInterface<bracket_case> {};

TEST_P(SiteBracket, TableDuringAndAfter) {
    const bracket_case& c = GetParam();
    seed(c.before);
    const rows before = ip_neigh();
    ::testing::internal::CaptureStdout();
    {
        neighbour_pin pin(c.device, mac_a, c.iface, 5);
        EXPECT_EQ(pin.status(), st_ok);
        EXPECT_EQ(ip_neigh(), c.unchanged ? before : c.during) << "during";
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ip_neigh(), c.unchanged ? before : c.after) << "after";
}

INSTANTIATE_TEST_SUITE_P(Cases, SiteBracket, ::testing::ValuesIn(bracket_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// What changes in the table while the command runs: the clear deletes the pin
// and reads the table in one request, then deletes what else it finds and
// makes the restores in one more. A refused delete (the pin already gone)
// stops neither, and a restore still comes after the delete of the entry on
// its interface, so it does not keep that entry's mark.
struct meanwhile_case {
    const char* name;
    rows before;
    const char* meanwhile; // `ip neigh` arguments
    rows after;
};

// clang-format off
const meanwhile_case meanwhile_cases[] = {
    {"pin_deleted_meanwhile_the_admins_entry_still_comes_back", {perm_50_swt2},
     "del 10.77.1.50 dev swt0", {shown_perm_50_swt2}},
    {"entry_learnt_elsewhere_meanwhile_goes", {},
     "replace 10.77.1.50 lladdr 00:00:00:00:50:03 dev swt2 nud stale", {}},
    {"marked_entry_where_the_admins_comes_back_makes_way_for_it", {perm_50_swt2},
     "replace 10.77.1.50 lladdr 00:00:00:00:50:03 dev swt2 nud permanent protocol 247",
     {shown_perm_50_swt2}},
};
// clang-format on

class SiteMeanwhile : public SiteTable, public ::testing::WithParamInterface<meanwhile_case> {};

TEST_P(SiteMeanwhile, TableAfterTheClear) {
    const meanwhile_case& c = GetParam();
    seed(c.before);
    ::testing::internal::CaptureStdout();
    {
        neighbour_pin pin("10.77.1.50", mac_a, "10.77.1.1", 5);
        EXPECT_EQ(sh(std::string("ip neigh ") + c.meanwhile), 0);
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ip_neigh(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, SiteMeanwhile, ::testing::ValuesIn(meanwhile_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A process that dies inside its command leaves its marked pin behind; the
// next command's bracket takes it for what it is and clears it.
TEST_F(SiteTable, PinOfADeadProcessIsClearedNotRestored) {
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        new neighbour_pin("10.77.1.50", mac_b, "10.77.2.1", 5); // never released: the process dies
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(ip_neigh(), rows{"10.77.1.50 dev swt2 lladdr 00:1a:2b:3c:4d:5f PERMANENT proto 247"});
    ::testing::internal::CaptureStdout();
    {
        neighbour_pin pin("10.77.1.50", mac_a, "10.77.1.1", 5);
        EXPECT_EQ(ip_neigh(), rows{pinned_50_swt0});
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ip_neigh(), rows{});
}

// Two commands for one address at once. The first holds its pin on this
// thread; the second runs its bracket on another.
struct second_pin {
    const char* mac;
    const char* iface;
    int timeout;
};

struct overlap_case {
    const char* name;
    second_pin second;
    int first_ends_after_ms; // -1: only once the second is in force or has given up
    int second_status;
    rows while_second_holds; // its pin in force, or it has given up
    rows after_first_ends;   // the second still holding, or gone
};

// clang-format off
const overlap_case overlap_cases[] = {
    {"same_pin_is_shared", {mac_a, "10.77.1.1", 5}, -1,
     st_ok, {pinned_50_swt0}, {pinned_50_swt0}},
    {"same_bytes_in_other_spelling_are_shared", {"001A2B3C4D5E", "10.77.1.1", 5}, -1,
     st_ok, {pinned_50_swt0}, {pinned_50_swt0}},
    {"differing_mac_gives_up_after_its_timeout", {mac_b, "10.77.1.1", 1}, -1,
     st_timeout, {pinned_50_swt0}, {shown_admin_50_swt0}},
    {"differing_interface_gives_up_after_its_timeout", {mac_a, "10.77.2.1", 1}, -1,
     st_timeout, {pinned_50_swt0}, {shown_admin_50_swt0}},
    {"differing_mac_pins_once_the_address_is_free", {mac_b, "10.77.1.1", 20}, 300,
     st_ok, {pinned_b_50_swt0}, {pinned_b_50_swt0}},
    {"timeout_zero_waits_as_thirty_seconds", {mac_b, "10.77.1.1", 0}, 1500,
     st_ok, {pinned_b_50_swt0}, {pinned_b_50_swt0}},
};
// clang-format on

class PinThreads : public SiteTable, public ::testing::WithParamInterface<overlap_case> {};

TEST_P(PinThreads, SecondCommandForTheAddress) {
    const overlap_case& c = GetParam();
    seed({admin_50_swt0});
    ::testing::internal::CaptureStdout();
    auto first = std::make_unique<neighbour_pin>("10.77.1.50", mac_a, "10.77.1.1", 5);
    ASSERT_EQ(first->status(), st_ok);
    std::promise<void> release_second;
    std::shared_future<void> second_may_end = release_second.get_future().share();
    std::promise<int> second_status;
    std::future<int> second_in_force = second_status.get_future();
    std::thread second([&] {
        neighbour_pin pin("10.77.1.50", c.second.mac, c.second.iface, c.second.timeout);
        second_status.set_value(pin.status());
        second_may_end.wait();
    });
    if (c.first_ends_after_ms >= 0) {
        // The second is waiting: the first's pin is still the one in force.
        std::this_thread::sleep_for(std::chrono::milliseconds(c.first_ends_after_ms));
        EXPECT_EQ(ip_neigh(), rows{pinned_50_swt0}) << "before the first ends";
        first.reset();
    }
    const int status = second_in_force.get();
    EXPECT_EQ(status, c.second_status);
    EXPECT_EQ(ip_neigh(), c.while_second_holds) << "while the second holds";
    first.reset();
    EXPECT_EQ(ip_neigh(), c.after_first_ends) << "after the first ends";
    release_second.set_value();
    second.join();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ip_neigh(), rows{shown_admin_50_swt0}) << "after both";
    const std::string gave_up = "[arp pin] 10.77.1.50 is pinned to another MAC or interface; "
                                "gave up after " +
                                std::to_string(c.second.timeout) + " s\n";
    EXPECT_EQ(out.find(gave_up) != std::string::npos, status == st_timeout) << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, PinThreads, ::testing::ValuesIn(overlap_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The two native methods' workers never wait for a pin in force: they change
// the table at once, as they always did.
TEST_F(SiteTable, TableMethodsNeverWaitForAPin) {
    ::testing::internal::CaptureStdout();
    neighbour_pin pin("10.77.1.50", mac_a, "10.77.1.1", 5);
    EXPECT_EQ(set_arp_table("10.77.1.50", mac_b, "10.77.1.1"), 0);
    EXPECT_EQ(ip_neigh(), rows{"10.77.1.50 dev swt0 lladdr 00:1a:2b:3c:4d:5f PERMANENT"});
    EXPECT_EQ(delete_arp_table("10.77.1.50"), 0);
    EXPECT_EQ(ip_neigh(), rows{});
    ::testing::internal::GetCapturedStdout();
}

struct delete_case {
    const char* name;
    rows before;
    const char* device;
    int result;
    rows after;
};

// clang-format off
const delete_case delete_cases[] = {
    {"removes_every_entry_for_address", {stale_50_swt0, perm_50_swt2, perm_51_swt0}, "10.77.1.50",
     0, {shown_perm_51}},
    {"removes_entries_of_every_type",
     {"10.77.1.50 lladdr 00:00:00:00:50:00 dev swt0 nud noarp", "10.77.1.50 dev swt2 nud failed",
      perm_51_swt0}, "10.77.1.50",
     0, {shown_perm_51}},
    {"no_entry_for_address", {perm_51_swt0}, "10.77.1.50",
     0, {shown_perm_51}},
    {"text_not_converting_changes_nothing", {stale_50_swt0, perm_51_swt0}, "10.77.1.",
     -1, {shown_stale_50, shown_perm_51}},
};
// clang-format on

class SiteDelete : public SiteTable, public ::testing::WithParamInterface<delete_case> {};

TEST_P(SiteDelete, NativeWorker) {
    const delete_case& c = GetParam();
    seed(c.before);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(delete_arp_table(c.device), c.result);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ip_neigh(), c.after);
}

TEST_P(SiteDelete, CommandClearStep) {
    const delete_case& c = GetParam();
    seed(c.before);
    ::testing::internal::CaptureStdout();
    clear_arp_table_string(c.device);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ip_neigh(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, SiteDelete, ::testing::ValuesIn(delete_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Changes made in one request to the kernel: each is taken or refused on its
// own, its own error kept, and the connection left fit for the next read.
// Refused by the kernel: a delete of no entry, a create whose address is
// shorter than the interface's; refused before sending: a create on the
// loopback interface.
struct change_spec {
    neigh_change::kind op;
    std::string addr;
    const char* dev;
    uint32_t hw_len; // of 02:00:00:00:<last octet of addr>:00
};

struct batch_case {
    const char* name;
    rows before;
    std::vector<change_spec> changes;
    std::vector<int> errors;
    rows after;
};

neigh_change change_of(const change_spec& s) {
    neigh_change c{s.op, {}, -1};
    c.row.addr = inet_addr(s.addr.c_str());
    c.row.ifindex = if_nametoindex(s.dev);
    c.row.hw_len = s.hw_len;
    const uint8_t mac[6] = {0x02, 0, 0, 0, uint8_t(ntohl(c.row.addr) & 0xff), 0};
    std::copy(mac, mac + 6, c.row.hw_addr);
    return c;
}

std::vector<change_spec> creates_on_swt0(int count, int refused) {
    std::vector<change_spec> out;
    for (int i = 0; i < count; ++i)
        out.push_back({neigh_change::create, "10.77.1." + std::to_string(100 + i), "swt0",
                       i == refused ? 4u : 6u});
    return out;
}

std::vector<int> errors_with(int count, int at, int error) {
    std::vector<int> out(size_t(count), 0);
    out[size_t(at)] = error;
    return out;
}

rows shown_permanent_on_swt0(int count, int refused) {
    rows out;
    for (int i = 0; i < count; ++i) {
        if (i == refused)
            continue;
        char line[96];
        std::snprintf(line, sizeof line, "10.77.1.%d dev swt0 lladdr 02:00:00:00:%02x:00 PERMANENT",
                      100 + i, 100 + i);
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

const batch_case batch_cases[] = {
    {"refused_delete_stops_none_of_the_others",
     {stale_50_swt0, perm_51_swt0},
     {{neigh_change::remove, "10.77.1.50", "swt0", 0},
      {neigh_change::remove, "10.77.1.52", "swt0", 0},
      {neigh_change::remove, "10.77.1.51", "swt0", 0}},
     {0, ENOENT, 0},
     {}},
    {"refused_create_between_two_made",
     {},
     {{neigh_change::create, "10.77.1.50", "swt0", 6},
      {neigh_change::create, "10.77.1.51", "swt0", 4},
      {neigh_change::create, "10.77.1.52", "swt0", 6}},
     {0, EINVAL, 0},
     {"10.77.1.50 dev swt0 lladdr 02:00:00:00:32:00 PERMANENT",
      "10.77.1.52 dev swt0 lladdr 02:00:00:00:34:00 PERMANENT"}},
    {"create_not_sent_on_loopback_the_rest_made",
     {perm_51_swt0},
     {{neigh_change::create, "127.0.0.5", "lo", 6},
      {neigh_change::remove, "10.77.1.51", "swt0", 0}},
     {EINVAL, 0},
     {}},
    {"more_requests_than_one_message_takes",
     {},
     creates_on_swt0(40, 20),
     errors_with(40, 20, EINVAL),
     shown_permanent_on_swt0(40, 20)},
};

class SiteBatch : public SiteTable, public ::testing::WithParamInterface<batch_case> {};

TEST_P(SiteBatch, EachChangeOnItsOwn) {
    const batch_case& c = GetParam();
    for (bool read_after : {false, true}) {
        SCOPED_TRACE(read_after ? "with the read" : "without a read");
        ASSERT_EQ(sh("ip -4 neigh flush nud all"), 0);
        seed(c.before);
        std::vector<neigh_change> changes;
        for (const change_spec& s : c.changes)
            changes.push_back(change_of(s));
        std::vector<neigh_row> table;
        set_last_error(0);
        EXPECT_EQ(change_neighbour_entries(changes, read_after ? &table : nullptr), -1);
        const auto first = std::find_if(c.errors.begin(), c.errors.end(), [](int e) { return e; });
        EXPECT_EQ(last_error(), *first) << "the first refusal's error";
        std::vector<int> errors;
        for (const neigh_change& ch : changes)
            errors.push_back(ch.error);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(ip_neigh(), c.after);
        std::vector<neigh_row> again;
        ASSERT_EQ(read_neighbour_table(again), 0) << "the next read on the kept connection";
        EXPECT_EQ(again.size(), c.after.size());
        if (read_after) {
            EXPECT_EQ(table.size(), c.after.size()) << "the read sees the table after the changes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SiteBatch, ::testing::ValuesIn(batch_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SiteTable, InterfaceTableSortedWithIndexAndMask) {
    std::vector<ip_addr_row> table;
    ASSERT_EQ(read_interface_table(table), 0);
    auto row = [](const char* a, const char* dev, const char* mask) {
        return std::array<uint32_t, 3>{inet_addr(a), if_nametoindex(dev), inet_addr(mask)};
    };
    std::vector<std::array<uint32_t, 3>> got;
    for (const ip_addr_row& r : table)
        got.push_back({r.addr, r.ifindex, r.mask});
    // swt4 is down: its rows stay, without an address. An address under an
    // alias label is its interface's, up or down as the interface is.
    EXPECT_EQ(got, (std::vector<std::array<uint32_t, 3>>{row("0.0.0.0", "swt4", "255.255.255.0"),
                                                         row("0.0.0.0", "swt4", "255.255.255.0"),
                                                         row("10.77.1.1", "swt0", "255.255.255.0"),
                                                         row("10.77.2.1", "swt2", "255.255.255.0"),
                                                         row("10.77.2.9", "swt2", "255.255.255.0"),
                                                         row("127.0.0.1", "lo", "255.0.0.0")}));
}

TEST_F(SiteTable, NeighbourRowsAsTheKernelHoldsThem) {
    seed({stale_50_swt0, perm_50_swt2});
    std::vector<neigh_row> table;
    ASSERT_EQ(read_neighbour_table(table), 0);
    std::vector<std::string> got;
    for (const neigh_row& r : table) {
        char text[64];
        std::snprintf(text, sizeof text, "%u %08x %u %02x%02x%02x%02x%02x%02x%02x%02x %u",
                      r.ifindex, ntohl(r.addr), r.hw_len, r.hw_addr[0], r.hw_addr[1], r.hw_addr[2],
                      r.hw_addr[3], r.hw_addr[4], r.hw_addr[5], r.hw_addr[6], r.hw_addr[7], r.type);
        got.push_back(text);
    }
    char a[64], b[64];
    std::snprintf(a, sizeof a, "%u 0a4d0132 6 0000000050000000 3", if_nametoindex("swt0"));
    std::snprintf(b, sizeof b, "%u 0a4d0132 6 0000000050020000 4", if_nametoindex("swt2"));
    EXPECT_EQ(got, (std::vector<std::string>{a, b}));

    neigh_row one{};
    ASSERT_EQ(read_neighbour_entry(inet_addr("10.77.1.50"), if_nametoindex("swt2"), one), 0);
    EXPECT_EQ(one.type, uint32_t(neigh_type_static));
    EXPECT_EQ(one.hw_addr[4], 0x50);
    EXPECT_EQ(one.hw_addr[5], 0x02);
    EXPECT_EQ(read_neighbour_entry(inet_addr("10.77.1.51"), if_nametoindex("swt2"), one), -1);
    EXPECT_EQ(last_error(), ENOENT);
}

TEST_F(SiteTable, CreateOnMissingInterfaceFailsWithKernelError) {
    neigh_row row{};
    row.ifindex = 999999;
    row.hw_len = 6;
    row.addr = inet_addr("10.77.1.50");
    set_last_error(0);
    EXPECT_EQ(create_neighbour_entry(row), -1);
    EXPECT_EQ(last_error(), ENODEV);
}

// The table operations leave a sound netlink socket to their thread for the
// next session; it must never answer for another namespace, nor carry a
// failed call's state into the next one.
TEST_F(SiteTable, KeptSocketFollowsTheThreadAndSurvivesNoFailure) {
    seed({stale_50_swt0});
    std::vector<neigh_row> before;
    ASSERT_EQ(read_neighbour_table(before), 0);
    ASSERT_EQ(before.size(), 1u);

    neigh_row missing{};
    missing.ifindex = 999999;
    missing.hw_len = 6;
    missing.addr = inet_addr("10.77.1.50");
    EXPECT_EQ(create_neighbour_entry(missing), -1);
    std::vector<neigh_row> after;
    EXPECT_EQ(read_neighbour_table(after), 0) << "a refused create spoils the next read";
    EXPECT_EQ(after.size(), 1u);
    {
        // The same within one session: the call after a failed one gets a
        // sound socket of the session's.
        table_session session;
        EXPECT_EQ(create_neighbour_entry(missing, &session), -1);
        after.clear();
        EXPECT_EQ(read_neighbour_table(after, &session), 0)
            << "a refused create spoils the session";
        EXPECT_EQ(after.size(), 1u);
        std::vector<ip_addr_row> interfaces;
        EXPECT_EQ(read_interface_table(interfaces, &session), 0);
        EXPECT_FALSE(interfaces.empty());
    }

    // A thread that moves to a namespace of its own sees that namespace's
    // tables (empty, its loopback down), not those its kept socket knew.
    size_t neighbours = 99, addressed = 99;
    int moved = -1;
    std::thread([&] {
        std::vector<neigh_row> n;
        std::vector<ip_addr_row> i;
        read_neighbour_table(n);
        read_interface_table(i);
        moved = unshare(CLONE_NEWNET);
        if (moved != 0 || read_neighbour_table(n) != 0 || read_interface_table(i) != 0)
            return;
        neighbours = n.size();
        addressed = size_t(
            std::count_if(i.begin(), i.end(), [](const ip_addr_row& r) { return r.addr != 0; }));
    }).join();
    ASSERT_EQ(moved, 0);
    EXPECT_EQ(neighbours, 0u);
    EXPECT_EQ(addressed, 0u);

    // A session looks the namespace up once; after it ends a move counts again,
    // in the next session, which must not take over the old namespace's socket.
    neighbours = 99;
    moved = -1;
    std::thread([&] {
        std::vector<neigh_row> n;
        {
            table_session session;
            read_neighbour_table(n, &session);
            read_neighbour_table(n, &session);
        }
        moved = unshare(CLONE_NEWNET);
        table_session next;
        if (moved != 0 || read_neighbour_table(n, &next) != 0)
            return;
        neighbours = n.size();
    }).join();
    ASSERT_EQ(moved, 0);
    EXPECT_EQ(neighbours, 0u);
}

struct lookup_case {
    const char* name;
    rows before;
    const char* addr;
    int result;
    std::array<uint8_t, 6> mac;
};

// clang-format off
const lookup_case lookup_cases[] = {
    {"resolves_peer", {}, "10.77.1.2", 0, {0x02, 0, 0, 0x77, 0x01, 0x02}},
    {"known_entry", {perm_51_swt0}, "10.77.1.51", 0, {0, 0, 0, 0, 0x51, 0}},
    {"own_address", {}, "10.77.1.1", 0, {0x02, 0, 0, 0x77, 0x01, 0x01}},
    {"nobody_answers", {}, "10.77.1.99", -1, {}},
    {"loopback_neighbour", {}, "127.0.0.2", 0, {0, 0, 0, 0, 0, 0}},
    {"subnet_broadcast", {}, "10.77.1.255", 0, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
    {"off_every_subnet", {}, "192.0.2.1", -1, {}},
    {"off_every_subnet_but_pinned", {"192.0.2.7 lladdr 00:00:00:00:07:00 dev swt2 nud permanent"},
     "192.0.2.7", 0, {0, 0, 0, 0, 0x07, 0}},
};
// clang-format on

class SiteLookup : public SiteTable, public ::testing::WithParamInterface<lookup_case> {};

TEST_P(SiteLookup, HardwareAddress) {
    const lookup_case& c = GetParam();
    seed(c.before);
    uint8_t mac[6];
    std::fill(mac, mac + 6, 0xEE);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(hw_address_lookup(inet_addr(c.addr), mac), c.result);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(std::equal(mac, mac + 6, c.mac.begin()));
    // A bound on hangs, not a speed target: only an unanswered resolution waits.
    EXPECT_LT(took, std::chrono::seconds(c.result == 0 ? 1 : 3));
}

INSTANTIATE_TEST_SUITE_P(Cases, SiteLookup, ::testing::ValuesIn(lookup_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The lookup runs on discovery's worker threads while commands edit the table.
TEST_F(SiteTable, ThreadsLookUpWhileTheTableChanges) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                uint8_t mac[6];
                if (t % 2 == 0) {
                    if (hw_address_lookup(inet_addr("10.77.1.2"), mac) != 0 || mac[5] != 0x02)
                        ++wrong;
                } else {
                    std::vector<neigh_row> table;
                    if (read_neighbour_table(table) != 0)
                        ++wrong;
                    char dev[24];
                    std::snprintf(dev, sizeof dev, "10.77.2.%d", 100 + t * 20 + i);
                    if (set_arp_table(dev, mac_a, "10.77.2.1") != 0 || delete_arp_table(dev) != 0)
                        ++wrong;
                }
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Namespace with no interface up: both tables are empty.
TEST(BareTables, EmptyTablesGiveMinusOne) {
    set_last_error(0);
    EXPECT_EQ(delete_arp_entries(inet_addr("10.77.1.50")), -1);
    EXPECT_EQ(last_error(), ENODATA);
    EXPECT_EQ(delete_arp_table("10.77.1.50"), -1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(set_arp_table_string("10.77.1.50", mac_a, "10.77.1.1"), -1);
    clear_arp_table_string("10.77.1.50");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), set_line(-1, ENODATA));
    std::vector<ip_addr_row> interfaces;
    EXPECT_EQ(read_interface_table(interfaces), 0);
    EXPECT_TRUE(interfaces.empty());
}

// Without the right to change the table: the refused creation is reported,
// the refused deletion is not (as every deletion), and nothing changes.
TEST(NoRights, RefusalsLeaveTheTableAsItWas) {
    const rows seeded{"10.77.1.60 dev swt0 lladdr 00:00:00:77:01:60 PERMANENT"};
    ASSERT_EQ(ip_neigh(), seeded);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(set_arp_table_string("10.77.1.60", mac_a, "10.77.1.1"), -1);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, set_line(-1, EPERM));
    EXPECT_EQ(delete_arp_table("10.77.1.60"), 0);
    EXPECT_EQ(ip_neigh(), seeded);
}

// The lookup still resolves a neighbour that the kernel does not know yet.
TEST(NoRights, LookupResolvesWithoutRights) {
    uint8_t mac[6];
    ASSERT_EQ(hw_address_lookup(inet_addr("10.77.1.2"), mac), 0);
    const uint8_t peer[6] = {0x02, 0, 0, 0x77, 0x01, 0x02};
    EXPECT_TRUE(std::equal(mac, mac + 6, peer));
}

// True only inside the namespace named by SWLT_ARP_NETNS.
bool in_test_namespace() {
    const char* ns = std::getenv("SWLT_ARP_NETNS");
    if (!ns || std::string(ns).rfind("swlt-arp-", 0) != 0)
        return false;
    struct stat self {
    }, named{};
    if (stat("/proc/self/ns/net", &self) != 0 ||
        stat(("/run/netns/" + std::string(ns)).c_str(), &named) != 0)
        return false;
    return self.st_ino == named.st_ino && self.st_dev == named.st_dev;
}

} // namespace
} // namespace swl

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!swl::in_test_namespace()) {
        std::fprintf(stderr, "arp_kernel_tests: run me through run_in_netns.sh only\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
