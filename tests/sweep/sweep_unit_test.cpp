// The sweep's pure parts: the echo request, the range walk, list entries,
// and the refusals that come before any socket is opened.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/ping_engine.h"
#include "discovery/unicast_search.h"
#include "platform/sockets_layer.h"

namespace swl {
namespace {

// The ones' complement sum over a message that carries a correct checksum.
uint16_t folded_sum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += uint32_t(p[i] << 8 | p[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(sum);
}

TEST(EchoRequest, EachTryCarriesItsSequenceAndAValidChecksum) {
    for (int32_t retry = 0; retry <= ping_last_retry; ++retry) {
        uint8_t req[ping_request_size];
        build_echo_request(req, retry);
        EXPECT_EQ(req[0], 8);
        EXPECT_EQ(req[1], 0);
        EXPECT_EQ(req[4], 0x23);
        EXPECT_EQ(req[5], 0x01);
        EXPECT_EQ(req[6], retry + 1) << "sequence, little-endian";
        EXPECT_EQ(req[7], 0);
        EXPECT_EQ(std::memcmp(req + 8, "VORNVORNVORNVORN", 16), 0);
        EXPECT_EQ(folded_sum(req, sizeof req), 0xffff) << "retry " << retry;
    }
}

struct range_case {
    const char* name;
    const char* start;
    const char* end;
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

TEST(ListEntry, OnlyTextsThatFitTheirRoomAreKept) {
    sweep_texts texts;
    ASSERT_TRUE(texts.allocate(3));
    copy_list_entry(texts, 0, "255.255.255.254");
    copy_list_entry(texts, 1, "10.231.1.1000001"); // 16 characters
    copy_list_entry(texts, 2, nullptr);
    EXPECT_STREQ(texts.list()[0], "255.255.255.254");
    EXPECT_STREQ(texts.list()[1], "");
    EXPECT_STREQ(texts.list()[2], "");
}

TEST(UnicastSearch, RefusedBeforeAnySocket) {
    const char* one[] = {"127.0.0.1"};
    sockets_layer_refuse_start_for_test(true);
    EXPECT_EQ(unicast_search(one, 1, 443, 100), -1);
    sockets_layer_refuse_start_for_test(false);
    EXPECT_EQ(sockets_layer_start_count(), 0);

    const sweep_claim running;
    ASSERT_TRUE(running.held());
    const int port_before = info_port.load();
    EXPECT_EQ(unicast_search(one, 1, port_before + 1, 100), -1);
    EXPECT_EQ(info_port.load(), port_before) << "a refused search wrote the running one's port";
    const sweep_claim second;
    EXPECT_FALSE(second.held());
    EXPECT_EQ(ip_search_devices(second, one, 1, 100, nullptr), -1);
}

} // namespace
} // namespace swl
