// The streamed firmware body: its three length fields against the bytes that
// came, however the stream was cut, and what the device keeps of the image.
#include <gtest/gtest.h>

#include "devsim_test_util.h"
#include "firmware_upload.h"
#include "json.h"

using namespace devsim_test;

namespace {

// Each byte is the low eight bits of i * 7 + 3, so an image starts 3, 10, 17 and repeats only
// after 256 bytes. A dropped, doubled or shifted piece inside it therefore changes the hash, which
// a constant fill could hide.
bytes image_of(size_t n) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + 3);
    return b;
}

// The 56-byte prefix with its lengths grown by f, then the image.
bytes firmware_body(const bytes& sid, const bytes& image, int64_t root_delta = 0,
                    int64_t command_delta = 0, int64_t data_delta = 0) {
    // The prefix is 8 bytes of text, two 8-byte headers, a 24-byte session leaf and the bare
    // 8-byte header of the image leaf. Built with no image, its lengths are 40, 32 and 0.
    bytes body = command(0x1010880, cat({element(0x1000000, sid), element(0x1000050, {})}));
    // Rewrites one little-endian length in place. The sum is taken in 64 signed bits, so a
    // negative delta works: -4096 with a 4096-byte image leaves the field as it was.
    auto grow = [&](size_t at, int64_t d) {
        uint32_t v = uint32_t(int64_t(get32(body.data() + at)) + int64_t(image.size()) + d);
        for (int i = 0; i < 4; ++i)
            body[at + i] = uint8_t(v >> (8 * i));
    };
    // Offset 12 is the root length, 20 the container length, and the last four bytes of the prefix
    // (offset 52) the length of the image leaf. This has to happen before the image is appended,
    // because body.size() - 4 finds the third field only while the prefix stands alone.
    grow(12, root_delta);
    grow(20, command_delta);
    grow(body.size() - 4, data_delta);
    return cat({body, image});
}

// Feeds the body in pieces of the given size, the last one shorter: 4152 bytes by 1000 make four
// full pieces and one of 152. The piece size must not be zero, or the loop never advances. An
// empty body reaches finish_firmware without a single feed.
devsim::reply_plan stream(devsim::device_state& st, const bytes& body, size_t piece) {
    devsim::firmware_stream fw;
    for (size_t at = 0; at < body.size(); at += piece)
        fw.feed(body.data() + at, std::min(piece, body.size() - at));
    return devsim::finish_firmware(fw, st, {});
}

TEST(DevsimFirmware, PrefixIs56BytesAndTheImageIsKeptAsSizeAndHash) {
    auto st = test_device();
    bytes sid = logged_in(st);
    bytes image = image_of(5000);
    bytes body = firmware_body(sid, image);
    ASSERT_EQ(body.size(), 56 + image.size());
    // 40 is the container header (8), the session leaf (24) and the image leaf's header (8). The
    // container length below leaves out its own header, hence 32.
    EXPECT_EQ(get32(body.data() + 12), 40 + 5000u);
    EXPECT_EQ(get32(body.data() + 20), 32 + 5000u);
    EXPECT_EQ(get32(body.data() + 52), 5000u);
    auto reply = read_reply(stream(st, body, body.size()).body);
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.tag, 0x1010880u);
    EXPECT_EQ(*reply.child(0x1000000), sid);
    EXPECT_EQ(reply.result(), 0);
    ASSERT_TRUE(st.firmware);
    EXPECT_EQ(st.firmware->size, 5000u);
    EXPECT_EQ(st.firmware->sha256, devsim::sha256_hex(image.data(), image.size()));
    EXPECT_EQ(st.firmware->count, 1u);
}

TEST(DevsimFirmware, ResultDoesNotDependOnHowTheStreamIsCut) {
    // 3001 is no multiple of four, and firmware_body adds no padding after the image, so this also
    // covers an image that ends off a 4-byte boundary.
    bytes image = image_of(3001);
    // Pieces of 1 and 3 bytes split the length fields themselves; 55, 56 and 57 cut just before,
    // at and just after the end of the prefix. 65536 exceeds the whole 3057-byte body, which then
    // arrives in one piece.
    for (size_t piece :
         {size_t(1), size_t(3), size_t(55), size_t(56), size_t(57), size_t(1480), size_t(65536)}) {
        // A new device for each cut, so an image kept from an earlier round cannot satisfy the
        // checks.
        auto st = test_device();
        bytes sid = logged_in(st);
        auto reply = read_reply(stream(st, firmware_body(sid, image), piece).body);
        EXPECT_EQ(reply.result(), 0) << piece;
        ASSERT_TRUE(st.firmware) << piece;
        EXPECT_EQ(st.firmware->sha256, devsim::sha256_hex(image.data(), image.size())) << piece;
    }
}

TEST(DevsimFirmware, LengthFieldsThatDisagreeWithTheBytesAreRefused) {
    struct row {
        const char* name;
        size_t image;
        int64_t root, cmd, data;
        int extra_bytes;
        int result;
    };
    // In "data length one more" all three lengths grow together, so they agree with each other and
    // only the end of the stream, one byte early, gives them away. In "data length one less" the
    // leaf says 4095 while root and container still count 4096. An empty image is valid and is
    // kept with size 0.
    const row rows[] = {
        {"agreeing", 4096, 0, 0, 0, 0, 0},
        {"empty image", 0, 0, 0, 0, 0, 0},
        {"data length one more", 4096, 1, 1, 1, 0, devsim::result_length_mismatch},
        {"data length one less", 4096, 0, 0, -1, 0, devsim::result_length_mismatch},
        {"root length unchanged", 4096, -4096, 0, 0, 0, devsim::result_length_mismatch},
        {"command length unchanged", 4096, 0, -4096, 0, 0, devsim::result_length_mismatch},
        {"one byte beyond the lengths", 4096, 0, 0, 0, 1, devsim::result_length_mismatch},
        {"one byte missing", 4096, 0, 0, 0, -1, devsim::result_length_mismatch},
    };
    for (const auto& r : rows) {
        auto st = test_device();
        bytes sid = logged_in(st);
        bytes body = firmware_body(sid, image_of(r.image), r.root, r.cmd, r.data);
        // The byte is added or removed after the lengths were written, so the fields still
        // describe 4096 image bytes while the stream has 4097 or 4095.
        if (r.extra_bytes > 0)
            body.push_back(0);
        if (r.extra_bytes < 0)
            body.pop_back();
        EXPECT_EQ(read_reply(stream(st, body, 1000).body).result(), r.result) << r.name;
        // A refused upload must leave no firmware behind, not even a partial record.
        EXPECT_EQ(bool(st.firmware), r.result == 0) << r.name;
    }
}

TEST(DevsimFirmware, NeedsALoggedInSessionAndAFramedPrefix) {
    auto st = test_device();
    // The session comes from the handshake alone and never logs in, so the id is known to the
    // device but does not permit an upload.
    bytes sid = *call(st, command(0x1010810)).child(0x1000000);
    EXPECT_EQ(read_reply(stream(st, firmware_body(sid, image_of(100)), 64).body).result(),
              devsim::result_no_session);
    // A wrong first byte breaks the framing itself, so the refusal is an HTTP status and not a
    // result code inside a reply.
    bytes unframed = firmware_body(sid, image_of(100));
    unframed[0] = 'V';
    EXPECT_EQ(stream(st, unframed, 64).http_status, 400);
    EXPECT_FALSE(st.firmware);
}

TEST(DevsimFirmware, HandleCommandStreamsABufferedFirmwareBodyAlike) {
    auto st = test_device();
    bytes sid = logged_in(st);
    bytes body = firmware_body(sid, image_of(777));
    EXPECT_EQ(call(st, body).result(), 0);
    ASSERT_TRUE(st.firmware);
    EXPECT_EQ(st.firmware->size, 777u);
}

} // namespace
