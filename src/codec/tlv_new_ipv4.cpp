#include "codec/builders.h"
#include "codec/tlv_internal.h"

namespace swl {

// The classic conversion answers all-ones for an error too, so that address
// is refused like a text that is no address.
tlv_elem* tlv_new_ipv4(uint32_t tag, const char* text) {
    if (!text)
        return nullptr;
    uint32_t address = 0;
    if (text[0] != '\0') {
        if (!parse_ipv4_classic(text, &address) || address == 0xFFFFFFFFu)
            return nullptr;
    }
    uint8_t bytes[4];
    write_le32(bytes, address);
    return detail::tlv_new_leaf(tag, bytes, sizeof bytes).release();
}

} // namespace swl
