#include <cstring>

#include "codec/builders.h"

namespace swl {
namespace {

// Copies only a text that fits with its terminator; an over-long one leaves
// the field empty, and the recorded length lets the builder refuse it.
template <size_t N>
void set_field(char (&field)[N], uint32_t& length, const char* text, size_t len) {
    if (!text)
        len = 0;
    length = len > UINT32_MAX ? UINT32_MAX : uint32_t(len);
    if (len < N) {
        if (len > 0)
            std::memcpy(field, text, len);
        field[len] = '\0';
    } else {
        field[0] = '\0';
    }
}

} // namespace

void account_set_text(char (&field)[17], uint32_t& length, const char* text, size_t len) {
    set_field(field, length, text, len);
}

void network_set_text(network_record& rec, network_field f, const char* text, size_t len) {
    if (f < net_address || f > net_dns2)
        return;
    set_field(rec.text[f], rec.text_length[f], text, len);
}

} // namespace swl
