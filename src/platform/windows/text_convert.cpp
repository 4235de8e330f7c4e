/*
 * Converts UTF-16 to UTF-8 in two passes: one call measures the result, a second writes it once
 * the room is known. Both overloads refuse zero units and unpaired surrogates with EILSEQ, so the
 * text never holds an embedded terminator. On failure the buffer form zeroes the whole buffer and
 * the string form leaves its string empty.
 */
#include "platform/text_convert.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/last_error.h"

namespace swl {

namespace {

int fail(int code, char* out, size_t out_size) {
    if (out != nullptr && out_size > 0)
        std::memset(out, 0, out_size);
    set_last_error(code);
    return -1;
}

// WC_ERR_INVALID_CHARS refuses unpaired surrogates; a zero unit converts
// without complaint, so it is looked for first.
bool convertible(const uint16_t* units, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (units[i] == 0)
            return false;
    return true;
}

int utf8_size(const uint16_t* units, size_t count) {
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, reinterpret_cast<const wchar_t*>(units),
                               static_cast<int>(count), nullptr, 0, nullptr, nullptr);
}

} // namespace

int utf16_to_utf8(const uint16_t* units, size_t count, char* out, size_t out_size) {
    if (out == nullptr || out_size == 0)
        return fail(ENAMETOOLONG, out, out_size);
    if (units == nullptr && count > 0)
        return fail(EINVAL, out, out_size);
    if (count == 0) {
        out[0] = '\0';
        return 0;
    }
    // The system call takes the count as an int, where -1 would mean "read up to a terminator"; a
    // larger count must not reach the cast.
    if (count > 0x7FFFFFFF || !convertible(units, count))
        return fail(EILSEQ, out, out_size);
    const int size = utf8_size(units, count);
    if (size <= 0)
        return fail(EILSEQ, out, out_size);
    // The measured size has no terminator, since the count was passed explicitly: 5 bytes of text
    // need an out_size of at least 6.
    if (static_cast<size_t>(size) >= out_size)
        return fail(ENAMETOOLONG, out, out_size);
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, reinterpret_cast<const wchar_t*>(units),
                        static_cast<int>(count), out, size, nullptr, nullptr);
    out[size] = '\0';
    return size;
}

bool utf16_to_utf8(const uint16_t* units, size_t count, std::string& out) {
    out.clear();
    if (units == nullptr && count > 0) {
        set_last_error(EINVAL);
        return false;
    }
    if (count == 0)
        return true;
    // A size of 0 stands for refused input here; empty input has already returned true above.
    const int size = count > 0x7FFFFFFF || !convertible(units, count) ? 0 : utf8_size(units, count);
    if (size <= 0) {
        set_last_error(EILSEQ);
        return false;
    }
    out.resize(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, reinterpret_cast<const wchar_t*>(units),
                        static_cast<int>(count), out.data(), size, nullptr, nullptr);
    return true;
}

} // namespace swl
