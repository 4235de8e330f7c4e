#include "discovery/build_search_request.h"

#include <ctime>
#include <random>

#include "codec/tags.h"
#include "codec/tlv.h"

namespace swl {

namespace {

constexpr uint32_t probe_random_bytes = 16;

// Seeded with the time in seconds; an engine of our own, so the host
// process's rand() sequence is left alone.
void fill_random(uint8_t (&bytes)[probe_random_bytes]) {
    std::minstd_rand engine(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(engine() % 256);
}

} // namespace

int build_search_request(uint8_t* buffer, size_t capacity) {
    if (!buffer)
        return -1;
    uint8_t random[probe_random_bytes];
    fill_random(random);
    tlv_ptr session(tlv_new());
    if (!session || tlv_set(session.get(), tag_session_id, probe_random_bytes, random) != 0)
        return -1;

    // The discovery container over it, and the root over a copy of that.
    tlv_list_ptr fields(tlv_list_new());
    tlv_ptr container(tlv_new());
    if (!fields || !container)
        return -1;
    tlv_append(fields.get(), session.release());
    if (tlv_set_children(container.get(), tag_discovery, fields.release()) != 0)
        return -1;
    tlv_list_ptr top(tlv_list_new());
    tlv_ptr copy(tlv_clone(container.get()));
    tlv_ptr root(tlv_new());
    if (!top || !copy || !root)
        return -1;
    tlv_append(top.get(), copy.release());
    if (tlv_set_children(root.get(), tag_root, top.release()) != 0)
        return -1;

    // The wire form: 8 + the root's length.
    const int64_t written = tlv_encode(root.get(), buffer, capacity);
    if (written != int64_t(tlv_header_size) + root->length)
        return -1;
    return static_cast<int>(written);
}

} // namespace swl
