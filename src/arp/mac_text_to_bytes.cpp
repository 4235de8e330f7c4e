/*
 * Collects hexadecimal digits two by two and skips other characters, so separators need no
 * particular kind or place.
 */
#include "arp/mac_text_to_bytes.h"

#include <cstddef>

namespace swl {

namespace {

constexpr size_t mac_text_window = 17; // six pairs and five separators
constexpr int mac_digits = 12;

int hex_value(char c) {
    if (c >= 'A' && c <= 'Z')
        c = char(c - 'A' + 'a');
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

hw_addr6 mac_text_to_bytes(const char* text) {
    hw_addr6 bytes{};
    if (!text)
        return bytes;
    int count = 0;
    int high = 0;
    for (size_t i = 0; i < mac_text_window && text[i] != '\0' && count < mac_digits; ++i) {
        int digit = hex_value(text[i]);
        if (digit < 0)
            continue;
        // An even count starts a byte and an odd one completes it: for "1b" the 1 waits in high,
        // then 1 * 16 + 11 stores 27.
        if (count % 2 == 0)
            high = digit;
        else
            bytes[size_t(count / 2)] = uint8_t(high * 16 + digit);
        ++count;
    }
    return bytes;
}

} // namespace swl
