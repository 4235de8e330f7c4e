/*
 * Converts UTF-16 to UTF-8 into either a fixed buffer or a std::string. Both overloads take code
 * points from next_code_point and pass them to encode_utf8, and both stop with EILSEQ at a zero
 * unit or an unpaired surrogate. A failure leaves no partial text behind.
 */
#include "platform/text_convert.h"

#include <cerrno>
#include <cstring>

#include "platform/last_error.h"

namespace swl {

namespace {

bool is_high_surrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Reads one code point starting at units[i]; advances i. 0 for a unit that
// cannot stand in a text (unpaired surrogate, zero).
uint32_t next_code_point(const uint16_t* units, size_t count, size_t& i) {
    const uint32_t u = units[i++];
    if (is_high_surrogate(u)) {
        // The end is tested first, so a high surrogate in last place never reads past the units.
        if (i == count || !is_low_surrogate(units[i]))
            return 0;
        const uint32_t low = units[i++];
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The largest pair gives
        // 0x10FFFF, which still fits four bytes.
        return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
    if (is_low_surrogate(u))
        return 0;
    return u;
}

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
size_t encode_utf8(uint32_t cp, char* bytes) {
    if (cp < 0x80) {
        bytes[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
    bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

int fail(int code, char* out, size_t out_size) {
    if (out != nullptr && out_size > 0)
        std::memset(out, 0, out_size);
    set_last_error(code);
    return -1;
}

} // namespace

int utf16_to_utf8(const uint16_t* units, size_t count, char* out, size_t out_size) {
    if (out == nullptr || out_size == 0)
        return fail(ENAMETOOLONG, out, out_size);
    if (units == nullptr && count > 0)
        return fail(EINVAL, out, out_size);
    size_t used = 0;
    for (size_t i = 0; i < count;) {
        const uint32_t cp = next_code_point(units, count, i);
        if (cp == 0)
            return fail(EILSEQ, out, out_size);
        char bytes[4];
        const size_t n = encode_utf8(cp, bytes);
        // Equality fails too, keeping a byte for the terminator: an out_size of 4 holds three
        // bytes of text.
        if (used + n >= out_size)
            return fail(ENAMETOOLONG, out, out_size);
        std::memcpy(out + used, bytes, n);
        used += n;
    }
    out[used] = '\0';
    return static_cast<int>(used);
}

bool utf16_to_utf8(const uint16_t* units, size_t count, std::string& out) {
    out.clear();
    if (units == nullptr && count > 0) {
        set_last_error(EINVAL);
        return false;
    }
    // A lower bound, exact for ASCII; each unit yields at least one byte and other text may grow
    // the string.
    out.reserve(count);
    for (size_t i = 0; i < count;) {
        const uint32_t cp = next_code_point(units, count, i);
        if (cp == 0) {
            out.clear();
            set_last_error(EILSEQ);
            return false;
        }
        char bytes[4];
        out.append(bytes, encode_utf8(cp, bytes));
    }
    return true;
}

} // namespace swl
