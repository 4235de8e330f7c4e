/*
 * Checks that call_guarded passes a normal result through and turns whatever is thrown, even a
 * plain int, into the fallback value, -1 unless given.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "host/jni_holders.h"

namespace swl {
namespace {

TEST(CallGuarded, NoExceptionLeavesTheNativeMethod) {
    EXPECT_EQ(call_guarded([] { return 5; }), 5);
    EXPECT_EQ(call_guarded([]() -> jint { throw std::bad_alloc(); }), -1);
    EXPECT_EQ(call_guarded([]() -> jint { throw std::runtime_error("x"); }, -40), -40);
    EXPECT_EQ(call_guarded([]() -> jint { throw 7; }), -1);
}

} // namespace
} // namespace swl
