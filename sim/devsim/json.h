// A small JSON writer for records and state dumps, and the hex and SHA-256
// texts they carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace devsim {

// Builds JSON text by appending to one string; each call returns the writer, so calls chain. The
// values written inline pass through separate() first. Opening a container sets first_, and
// closing one clears it, so that what follows the closed container is not taken for a first item.
// No stack of open containers is kept: the caller must pair begins with ends.
class json_writer {
  public:
    json_writer& begin_object() {
        separate();
        out_ += '{';
        first_ = true;
        return *this;
    }
    json_writer& end_object() {
        out_ += '}';
        first_ = false;
        return *this;
    }
    json_writer& begin_array() {
        separate();
        out_ += '[';
        first_ = true;
        return *this;
    }
    json_writer& end_array() {
        out_ += ']';
        first_ = false;
        return *this;
    }
    json_writer& key(std::string_view k);
    json_writer& string(std::string_view s);
    json_writer& boolean(bool b) {
        separate();
        out_ += b ? "true" : "false";
        return *this;
    }
    json_writer& null() {
        separate();
        out_ += "null";
        return *this;
    }
    // Appends the text unquoted and unchecked, so it must already be one complete JSON value.
    json_writer& raw(std::string_view preformatted) {
        separate();
        out_ += preformatted;
        return *this;
    }
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
    json_writer& number(T v) {
        separate();
        out_ += std::to_string(v);
        return *this;
    }
    const std::string& str() const { return out_; }

  private:
    void separate();
    std::string out_;
    bool first_ = true;
    bool after_key_ = false;
};

std::string hex_text(const uint8_t* bytes, size_t size);
std::string tag_text(uint32_t tag); // "0x01010810"
std::string sha256_hex(const uint8_t* bytes, size_t size);

} // namespace devsim
