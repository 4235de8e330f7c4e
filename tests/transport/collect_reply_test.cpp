// The reply buffer as libcurl's write function fills it: terminated after
// every chunk, grown geometrically, and bounded.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/process_slots.h"
#include "transport/collect_reply.h"
#include "transport/reply_buffer.h"

namespace swl {
namespace {

size_t feed(reply_buffer& buffer, std::string chunk) {
    return collect_reply(chunk.data(), 1, chunk.size(), &buffer);
}

TEST(collect_reply, joins_chunks_and_keeps_a_terminator) {
    reply_buffer buffer;
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 0u);
    EXPECT_EQ(buffer.data[0], 0);
    for (std::string piece : {"NR", "OV", "", "\x10\x08\x01\x01"}) {
        EXPECT_EQ(feed(buffer, piece), piece.size());
        EXPECT_EQ(buffer.data[buffer.size], 0);
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data), buffer.size),
              std::string("NROV\x10\x08\x01\x01", 8));
}

TEST(collect_reply, grows_geometrically_up_to_the_limit_then_abandons) {
    reply_buffer buffer;
    std::vector<char> chunk(16 * 1024, 'x');
    std::set<uint32_t> capacities;
    while (buffer.size < reply_limit) {
        ASSERT_EQ(collect_reply(chunk.data(), 1, chunk.size(), &buffer), chunk.size());
        capacities.insert(buffer.capacity);
    }
    EXPECT_EQ(buffer.size, reply_limit);
    EXPECT_EQ(buffer.data[reply_limit], 0);
    // Each reallocation at least doubles: a handful of copies, not one per chunk.
    EXPECT_LE(capacities.size(), 16u);

    EXPECT_EQ(collect_reply(chunk.data(), 1, 1, &buffer), SIZE_MAX);
    EXPECT_EQ(buffer.size, reply_limit); // nothing of the refused chunk was kept
}

TEST(collect_reply, refuses_sizes_that_do_not_multiply) {
    reply_buffer buffer;
    char byte = 'x';
    EXPECT_EQ(collect_reply(&byte, SIZE_MAX / 2, 3, &buffer), SIZE_MAX);
    EXPECT_EQ(buffer.size, 0u);
}

std::string sink_last;
size_t sink_length = 0;
const char* sink_upload = "unset";
void keep_last(const char* text, size_t length, const char* upload) {
    sink_last = text; // a sink may read the body as zero-terminated text
    sink_length = length;
    sink_upload = upload;
}

TEST(collect_reply, feeds_the_whole_body_so_far_to_the_sink) {
    reply_buffer buffer;
    progress_sink.store(&keep_last);
    feed(buffer, "37 ");
    EXPECT_EQ(sink_last, "37 ");
    EXPECT_EQ(sink_upload, nullptr) << "an ordinary exchange's body names no upload";
    buffer.upload = "10.0.0.5";
    feed(buffer, "10.0.0.5");
    progress_sink.store(nullptr);
    EXPECT_EQ(sink_last, "37 10.0.0.5");
    EXPECT_EQ(sink_length, 11u);
    EXPECT_STREQ(sink_upload, "10.0.0.5");
}

} // namespace
} // namespace swl
