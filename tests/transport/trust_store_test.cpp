// The slot that keeps the shared trust store: a failed build is tried again,
// a successful one is kept, and racing first users build it once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "transport/trust_store.h"

namespace swl::test {
namespace {

std::atomic<int> builds{0};
std::atomic<int> failures_left{0};

X509_STORE* counted_build() {
    ++builds;
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // widen the race
    if (failures_left.fetch_sub(1) > 0)
        return nullptr;
    return X509_STORE_new();
}

struct store_freer {
    X509_STORE* store;
    ~store_freer() { X509_STORE_free(store); }
};

TEST(trust_store_slot, failed_builds_are_retried_and_a_built_store_is_kept) {
    builds = 0;
    failures_left = 2;
    trust_store_slot slot;
    EXPECT_EQ(slot.get(&counted_build), nullptr);
    EXPECT_EQ(slot.get(&counted_build), nullptr);
    store_freer built{slot.get(&counted_build)};
    ASSERT_NE(built.store, nullptr);
    EXPECT_EQ(slot.get(&counted_build), built.store);
    EXPECT_EQ(builds.load(), 3);
}

TEST(trust_store_slot, racing_first_users_share_one_build) {
    builds = 0;
    failures_left = 0;
    trust_store_slot slot;
    std::vector<X509_STORE*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (X509_STORE*& s : seen)
        threads.emplace_back([&slot, &s] { s = slot.get(&counted_build); });
    for (auto& t : threads)
        t.join();
    store_freer built{seen[0]};
    ASSERT_NE(built.store, nullptr);
    for (X509_STORE* s : seen)
        EXPECT_EQ(s, built.store);
    EXPECT_EQ(builds.load(), 1);
}

} // namespace
} // namespace swl::test
