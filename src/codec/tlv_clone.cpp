#include <cstdlib>
#include <memory>

#include "codec/tlv.h"

namespace swl {

// A round trip through the wire form: the copy is exactly what a peer would
// decode, and an element whose length disagrees with what it holds (measured
// before anything is written) becomes the empty element.
tlv_elem* tlv_clone(const tlv_elem* e) {
    tlv_ptr copy(tlv_new());
    if (!copy || !e)
        return copy.release();
    const uint64_t wire_size = uint64_t(tlv_header_size) + e->length;
    if (tlv_encoded_size(e) != wire_size)
        return copy.release();
    std::unique_ptr<uint8_t, decltype(&std::free)> scratch(
        static_cast<uint8_t*>(std::malloc(wire_size)), &std::free);
    if (!scratch)
        return nullptr;
    if (tlv_encode(e, scratch.get(), wire_size) != int64_t(wire_size))
        return copy.release();
    tlv_set(copy.get(), e->tag, e->length,
            scratch.get() + tlv_header_size); // failure leaves it empty
    return copy.release();
}

} // namespace swl
