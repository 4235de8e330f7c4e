// The listed searches' entry copy and the broadcast search's socket table,
// without any network: the table's sockets are bound on loopback addresses
// and nothing is sent from them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "discovery/copy_list_entry.h"
#include "discovery/interface_search.h"
#include "platform/read_set.h"

namespace swl {
namespace {

// The lambda's stdout text comes back as a string. Google Test allows one stdout capture at a
// time, so a call must not run inside another.
template <typename F> std::string captured(F run) {
    testing::internal::CaptureStdout();
    run();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(ListEntry, OnlyEntriesThatFitWholeAreKept) {
    struct row {
        const char* name;
        std::string text;
        std::string kept;
    };
    const std::vector<row> rows = {
        {"fits", "10.0.0.1", "10.0.0.1"},
        {"fifteen_characters", "255.255.255.254", "255.255.255.254"},
        {"sixteen_characters", "10.231.1.1000001", ""},
        {"zero_inside",
         std::string("10.0.0.1\0"
                     "9",
                     10),
         ""},
        {"empty", "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::array<char, 16> room;
        room.fill('X'); // whatever the room held before never shows through
        const std::string out = captured([&] { copy_list_entry(room, 3, r.text); });
        // Starts as all zeros, so the comparison also demands that every byte after the kept text
        // is cleared, up to the end of the room.
        std::array<char, 16> expected{};
        r.kept.copy(expected.data(), r.kept.size());
        EXPECT_EQ(room, expected);
        EXPECT_EQ(out, "tmp=" + std::string(r.text.c_str()) + "\niplist[3]=" + r.kept + "\n");
    }
}

uint32_t loopback(int last_octet) {
    return 0x7Fu | uint32_t(last_octet) << 24; // 127.0.0.n, network order in memory
}

std::string skipped_line(int last_octet) {
    return "interface 127.0.0." + std::to_string(last_octet) + " skipped: at most " +
           std::to_string(read_set_capacity) + " sockets are watched\n";
}

TEST(SearchTable, NoMoreSocketsThanOneWaitWatches) {
    constexpr uint32_t not_local = 0x016433C6u; // 198.51.100.1: binding it fails
    struct row {
        const char* name;
        std::vector<uint32_t> addrs;
        std::optional<std::vector<uint32_t>> filter;
        size_t open;
        std::string log;
    };
    std::vector<uint32_t> seventy{loopback(1), 0};
    for (int n = 2; n < 72; ++n)
        seventy.push_back(loopback(n));
    std::string six_skipped;
    for (int n = 66; n < 72; ++n)
        six_skipped += skipped_line(n);
    // One address that cannot be bound, then 65 that can. Were the failed one counted, .65 would
    // be skipped as well as .66.
    std::vector<uint32_t> unbindable_first{not_local};
    for (int n = 2; n < 67; ++n)
        unbindable_first.push_back(loopback(n));

    const std::vector<row> rows = {
        {"rows_past_the_capacity_skipped", seventy, std::nullopt, read_set_capacity, six_skipped},
        {"filter_leaves_room", seventy, std::vector<uint32_t>{loopback(70), loopback(3)}, 2, ""},
        {"socket_that_fails_takes_no_place", unbindable_first, std::nullopt, read_set_capacity,
         skipped_line(66)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<ip_addr_row> table_rows;
        for (uint32_t a : r.addrs)
            table_rows.push_back({a, 1, 0x000000FFu});
        std::vector<udp_socket> table;
        const std::string out = captured(
            [&] { table = open_search_table(table_rows, r.filter ? &*r.filter : nullptr); });
        // Rows without a socket keep an invalid entry, so table[i] belongs to table_rows[i]. The
        // loop below indexes both by i and relies on equal sizes.
        ASSERT_EQ(table.size(), table_rows.size());
        size_t open = 0;
        for (size_t i = 0; i < table.size(); ++i) {
            if (!table[i].valid())
                continue;
            ++open;
            uint32_t bound = 0;
            ASSERT_EQ(table[i].local_address(&bound), 0);
            // Catches sockets that are open but stored under another row's index, which the count
            // alone would miss.
            EXPECT_EQ(bound, table_rows[i].addr) << "entry " << i;
        }
        EXPECT_EQ(open, r.open);
        EXPECT_EQ(out, r.log);
    }
}

} // namespace
} // namespace swl
