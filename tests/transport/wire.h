// Raw wire bytes for scripted device answers, written independently of the
// codec so that the tests check the library against the format itself.
#pragma once

#include <cstdint>
#include <string>

// By its own path: the file and benchmark targets that include this header
// add only this folder to their include paths.
#include "../common/wire_bytes.h"

namespace swl::test {

inline std::string le32(uint32_t v) {
    std::string s;
    wire_bytes::put_le32(s, v);
    return s;
}

// One element inside a container: header, payload, zero padding to 4.
inline std::string child(uint32_t tag, const std::string& payload) {
    std::string s;
    wire_bytes::put_element(s, tag, payload);
    return s;
}

// A whole response body: root header, then the reply element unpadded, so
// that its size is exactly 16 + N.
inline std::string message(uint32_t tag, const std::string& payload) {
    return "NROV" + le32(uint32_t(payload.size() + 8)) + le32(tag) +
           le32(uint32_t(payload.size())) + payload;
}

inline std::string byte(int v) {
    return std::string(1, char(int8_t(v)));
}

} // namespace swl::test
