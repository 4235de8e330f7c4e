// Arbitrary bytes into tlv_set: the first 8 bytes give tag and length (the
// length clamped to the bytes that follow), then copy, encode and decode
// again. Whatever decodes must re-encode and decode to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/tlv.h"

using namespace swl;

namespace {

std::vector<uint8_t> encode_all(const tlv_elem* e) {
    std::vector<uint8_t> out(tlv_encoded_size(e));
    const int64_t n = tlv_encode(e, out.data(), out.size());
    if (n < 0 || uint64_t(n) != out.size())
        std::abort();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < tlv_header_size)
        return 0;
    const uint32_t tag = read_le32(data);
    uint32_t length = read_le32(data + 4);
    if (length > size - tlv_header_size)
        length = uint32_t(size - tlv_header_size);
    // An exactly sized copy, so a read past the payload is caught.
    std::vector<uint8_t> payload(data + tlv_header_size, data + tlv_header_size + length);

    tlv_ptr e(tlv_new());
    if (tlv_set(e.get(), tag, length, payload.data()) != 0) {
        if (e->tag != 0 || e->length != 0 || e->held != tlv_payload::none)
            std::abort(); // a failed decode leaves the element empty
        return 0;
    }
    if (e->held == tlv_payload::bytes && e->bytes[e->length] != 0)
        std::abort();

    const std::vector<uint8_t> wire = encode_all(e.get());
    if (wire.size() != tlv_header_size + uint64_t(e->length))
        std::abort(); // a decoded tree keeps the container invariant

    tlv_ptr again(tlv_new());
    if (tlv_set(again.get(), read_le32(wire.data()), read_le32(wire.data() + 4),
                wire.data() + tlv_header_size) != 0)
        std::abort();
    if (encode_all(again.get()) != wire)
        std::abort();

    tlv_ptr copy(tlv_clone(e.get()));
    if (!copy || encode_all(copy.get()) != wire)
        std::abort();

    tlv_elem* found = nullptr;
    if (tlv_find(e.get(), &found) == 0) {
        if (!found || found->tag != 0x1000000)
            std::abort();
        tlv_free(found);
    }
    return 0;
}
