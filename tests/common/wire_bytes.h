// Wire bytes written out by hand: little-endian words, element headers and
// padded elements. Built without the codec so that tests check the code
// against the format itself. Header-only; the byte-vector forms are the
// usual ones, the templates also fill std::string bodies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace wire_bytes {

using bytes = std::vector<uint8_t>;

template <typename Buf> void put_le32(Buf& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(typename Buf::value_type(uint8_t(v >> (8 * i))));
}

// One element as it sits inside a container: tag, length, payload, then zero
// padding to a multiple of 4.
template <typename Buf> void put_element(Buf& out, uint32_t tag, const Buf& payload) {
    put_le32(out, tag);
    put_le32(out, uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    out.resize(out.size() + (4 - payload.size() % 4) % 4, typename Buf::value_type(0));
}

inline bytes header(uint32_t tag, uint32_t length) {
    bytes b;
    put_le32(b, tag);
    put_le32(b, length);
    return b;
}

inline bytes element(uint32_t tag, const bytes& payload) {
    bytes b;
    put_element(b, tag, payload);
    return b;
}

inline bytes text(const std::string& s) {
    return bytes(s.begin(), s.end());
}

inline bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace wire_bytes
