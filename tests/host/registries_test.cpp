/*
 * Checks the two process-wide registries: creating one again succeeds but keeps the same tree, and
 * a record is found by its address. The trees outlive a single test, so the insert and the lookup
 * here work whether or not an earlier test created them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ops/fw_device_registry.h"
#include "transport/upload_source_registry.h"

namespace swl {
namespace {

TEST(Registries, CreatedOnceAndKept) {
    ASSERT_TRUE(upload_source_registry_create());
    ASSERT_TRUE(fw_device_registry_create());
    record_tree* uploads = upload_source_tree.load();
    record_tree* devices = fw_device_tree.load();
    EXPECT_TRUE(upload_source_registry_create());
    EXPECT_TRUE(fw_device_registry_create());
    EXPECT_EQ(upload_source_tree.load(), uploads);
    EXPECT_EQ(fw_device_tree.load(), devices);
    EXPECT_EQ(uploads->record_size, 24);
    EXPECT_EQ(devices->record_size, 29);
}

TEST(Registries, KeyedByAddressTextOnly) {
    ASSERT_TRUE(fw_device_registry_create());
    fw_device entry{};
    std::strcpy(entry.address, "10.0.0.5");
    std::strcpy(entry.mac, "02005E01020A");
    {
        std::lock_guard<std::mutex> hold(fw_device_lock);
        ASSERT_EQ(tree_insert(fw_device_tree.load(), &entry), 0);
    }
    // Only the address is filled in; the lookup must match on it alone and write the stored MAC
    // text into key, where it is checked below.
    fw_device key{};
    std::strcpy(key.address, "10.0.0.5");
    {
        std::lock_guard<std::mutex> hold(fw_device_lock);
        ASSERT_EQ(tree_find(fw_device_tree.load(), &key), 0);
    }
    EXPECT_STREQ(key.mac, "02005E01020A");
}

} // namespace
} // namespace swl
