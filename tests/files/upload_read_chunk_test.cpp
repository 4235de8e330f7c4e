// upload_read_chunk driven as libcurl drives it: the body it hands over is
// the prefix and the file, never more than the room offered or the size
// announced, and it ends at the next chunk once the source is unregistered.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "transport/upload_read_chunk.h"
#include "transport/upload_source_registry.h"

namespace swl {
namespace {

const char* const host = "10.9.8.7";

struct file_closer {
    void operator()(FILE* f) const { std::fclose(f); }
};

class upload_read : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(upload_source_registry_create()); }

    void start(const std::string& prefix, const std::string& content, uint64_t announced) {
        file_.reset(std::tmpfile());
        ASSERT_TRUE(file_);
        std::fwrite(content.data(), 1, content.size(), file_.get());
        std::rewind(file_.get());
        state_ = upload_state{}; // each upload starts from a fresh state
        std::memcpy(state_.chunk, prefix.data(), prefix.size());
        state_.pending = uint32_t(prefix.size());
        state_.address = host;
        state_.remaining = announced;
        upload_source record{};
        std::strcpy(record.address, host);
        record.file = file_.get();
        std::lock_guard<std::mutex> hold(upload_source_lock);
        ASSERT_EQ(tree_insert(upload_source_tree.load(), &record), 0);
    }
    void TearDown() override { unregister(); }

    static void unregister() {
        upload_source key{};
        std::strcpy(key.address, host);
        std::lock_guard<std::mutex> hold(upload_source_lock);
        tree_delete(upload_source_tree.load(), &key);
    }

    // Calls until 0 (bounded), checking each call against the room.
    std::string drain(size_t room, std::vector<size_t>* sizes = nullptr) {
        std::string body;
        std::vector<char> dest(room + 16, '\x7f');
        for (int call = 0; call < 100000; ++call) {
            const size_t n = upload_read_chunk(dest.data(), 1, room, &state_);
            EXPECT_LE(n, room);
            EXPECT_EQ(dest[room], '\x7f') << "wrote past the room";
            if (n == 0)
                break;
            if (sizes)
                sizes->push_back(n);
            body.append(dest.data(), n);
        }
        return body;
    }

    std::unique_ptr<FILE, file_closer> file_;
    upload_state state_;
};

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char('a' + (i * 7 + i / 251) % 26);
    return s;
}

TEST_F(upload_read, body_is_prefix_then_file_for_any_room) {
    const std::string prefix = pattern(56);
    struct row {
        const char* name;
        size_t file_size;
        size_t room;
    };
    const row rows[] = {
        {"empty_file", 0, 65536},
        {"one_chunk_file", 1480, 65536},
        {"one_chunk_file_room_of_one_chunk", 1480, 1480},
        {"room_smaller_than_a_chunk", 5000, 100},
        {"room_of_one_byte", 3000, 1},
        {"room_not_a_chunk_multiple", 200000, 4099},
        {"many_chunks_per_call", 1000000, 65536},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string content = pattern(r.file_size + 3).substr(3);
        start(prefix, content, prefix.size() + content.size());
        EXPECT_EQ(drain(r.room), prefix + content);
        unregister();
    }
}

TEST_F(upload_read, fills_the_room_with_as_many_chunks_as_fit) {
    const std::string content = pattern(1480);
    start("P", content, 1 + content.size());
    std::vector<size_t> sizes;
    drain(65536, &sizes);
    EXPECT_EQ(sizes, std::vector<size_t>{1481}) << "prefix and the one chunk in one call";

    const std::string big = pattern(200000);
    unregister();
    start("P", big, 1 + big.size());
    sizes.clear();
    drain(65536, &sizes);
    EXPECT_EQ(sizes, (std::vector<size_t>{65536, 65536, 65536, 3393}));
}

TEST_F(upload_read, never_more_than_the_announced_size) {
    const std::string content = pattern(10000); // the file grew after it was measured
    start("P", content, 1 + 4000);
    // Built by append: GCC 12's -O2 sees a false overlap (-Wrestrict) in
    // `"P" + std::string&&`, which inserts at the front.
    std::string expected = "P";
    expected.append(content, 0, 4000);
    EXPECT_EQ(drain(65536), expected);
}

TEST_F(upload_read, removed_source_ends_the_body_at_the_next_chunk) {
    // Rooms as libcurl offers them: a few chunks, its default buffer and the
    // 2 MiB the streamed upload asks for.
    struct row {
        const char* name;
        size_t room;
    };
    const row rows[] = {{"room_of_two_chunks_and_a_part", 3000},
                        {"default_room", 65536},
                        {"two_mib_room", size_t(2) << 20}};
    const std::string content = pattern(6u << 20);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        start("P", content, 1 + content.size());
        std::vector<char> dest(r.room);
        const size_t first = upload_read_chunk(dest.data(), 1, dest.size(), &state_);
        ASSERT_EQ(first, r.room);
        const long read_before = std::ftell(file_.get());
        unregister();
        // What is left of the current chunk may go; the next chunk never
        // does, and the file is not read again.
        size_t more = 0;
        for (int call = 0; call < 10; ++call) {
            const size_t n = upload_read_chunk(dest.data(), 1, dest.size(), &state_);
            more += n;
            if (n == 0)
                break;
        }
        EXPECT_LT(first + more, 1 + (first / 1480 + 1) * 1480u);
        EXPECT_EQ(upload_read_chunk(dest.data(), 1, dest.size(), &state_), 0u);
        EXPECT_EQ(std::ftell(file_.get()), read_before);
    }
}

TEST_F(upload_read, no_room_or_nothing_pending_is_the_end) {
    start("P", "abc", 4);
    char dest[8];
    EXPECT_EQ(upload_read_chunk(dest, 0, 8, &state_), 0u);
    EXPECT_EQ(upload_read_chunk(dest, 1, 8, &state_), 4u);
    EXPECT_EQ(upload_read_chunk(dest, 1, 8, &state_), 0u);
    EXPECT_EQ(upload_read_chunk(dest, 1, 8, &state_), 0u);
}

} // namespace
} // namespace swl
