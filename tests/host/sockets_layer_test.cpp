/*
 * Checks that the sockets layer counts its starts, that a cleanup without a matching start fails,
 * and that the last error is kept per thread. The count is shared by the whole process, so each
 * sockets test has to bring it back to zero for the next one.
 */
#include "platform/sockets_layer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/last_error.h"

namespace swl {
namespace {

TEST(SocketsLayer, EveryStartNeedsOneCleanupAndNoMore) {
    ASSERT_EQ(sockets_layer_start_count(), 0);
    EXPECT_EQ(sockets_layer_cleanup(), -1);
    EXPECT_EQ(last_error(), EINVAL);
    EXPECT_EQ(sockets_layer_start(), 0);
    EXPECT_EQ(sockets_layer_start(), 0);
    EXPECT_EQ(sockets_layer_start_count(), 2);
    EXPECT_EQ(sockets_layer_cleanup(), 0);
    EXPECT_EQ(sockets_layer_cleanup(), 0);
    EXPECT_EQ(sockets_layer_cleanup(), -1);
    EXPECT_EQ(sockets_layer_start_count(), 0);
}

TEST(SocketsLayer, RefusedStartCountsNothing) {
    sockets_layer_refuse_start_for_test(true);
    EXPECT_EQ(sockets_layer_start(), -1);
    EXPECT_EQ(last_error(), ENETDOWN);
    sockets_layer_refuse_start_for_test(false);
    EXPECT_EQ(sockets_layer_start_count(), 0);
    EXPECT_EQ(sockets_layer_cleanup(), -1);
}

TEST(SocketsLayer, ConcurrentStartsAndCleanupsBalance) {
    std::thread workers[4];
    for (auto& w : workers)
        w = std::thread([] {
            // Each worker pairs its own start and cleanup, so however the 4,000 pairs interleave,
            // the total has to end at zero; a lost update can leave it off.
            for (int i = 0; i < 1000; ++i) {
                sockets_layer_start();
                sockets_layer_cleanup();
            }
        });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(sockets_layer_start_count(), 0);
}

TEST(LastError, BelongsToEachThread) {
    set_last_error(7);
    // Starts at a value other than the expected 0, so the check also shows that the thread ran.
    int seen_elsewhere = -1;
    std::thread([&] { seen_elsewhere = last_error(); }).join();
    EXPECT_EQ(seen_elsewhere, 0);
    EXPECT_EQ(last_error(), 7);
}

} // namespace
} // namespace swl
