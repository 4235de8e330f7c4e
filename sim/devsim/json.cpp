/*
 * Builds JSON text in one growing string and turns bytes, tags and hashes into the hex text used
 * in it. Keys and string values share one path, where two flags decide about the comma.
 */
#include "json.h"

#include <cstdio>

#include <openssl/evp.h>

namespace devsim {

// For key a, string b, key c the output is "a":"b","c": because the first item and a value after
// its key take no comma.
void json_writer::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_)
        out_ += ',';
    first_ = false;
}

json_writer& json_writer::key(std::string_view k) {
    string(k);
    out_ += ':';
    // Set after string(), whose separate() would otherwise consume the flag and drop the comma
    // before the key.
    after_key_ = true;
    return *this;
}

json_writer& json_writer::string(std::string_view s) {
    separate();
    out_ += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out_ += "\\\"";
            break;
        case '\\':
            out_ += "\\\\";
            break;
        case '\n':
            out_ += "\\n";
            break;
        case '\r':
            out_ += "\\r";
            break;
        case '\t':
            out_ += "\\t";
            break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out_ += buf;
            } else {
                out_ += static_cast<char>(c);
            }
        }
    }
    out_ += '"';
    return *this;
}

std::string hex_text(const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        // High half first: 0x4f gives "4f".
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

std::string tag_text(uint32_t tag) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", tag);
    return buf;
}

std::string sha256_hex(const uint8_t* bytes, size_t size) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes, size, md, &len, EVP_sha256(), nullptr);
    return hex_text(md, len);
}

} // namespace devsim
