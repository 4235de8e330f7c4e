/*
 * Loads a text file into memory with its line ends converted, and sends such a text to a device as
 * one request. The two public functions share no state and meet only in the text. Reading feeds
 * text_reader block by block; its finish must follow the last block, because one carriage return
 * may still be held back.
 */
#include "ops/do_partial_config_import.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "codec/tags.h"
#include "codec/tlv.h"
#include "ops/open_for_reading.h"
#include "status.h"
#include "transport/result_rules.h"
#include "transport/session_sequence.h"
#include "transport/stream_upload.h"

namespace swl {

namespace {

// Text-mode reading: CR LF pairs become LF, also when a pair straddles two
// reads; a lone CR stays.
class text_reader {
  public:
    // False once the text has passed its limit.
    bool take(const uint8_t* raw, size_t n, std::string& text) {
        for (size_t i = 0; i < n; ++i) {
            const uint8_t c = raw[i];
            // A held CR is dropped before a LF and written out before any other byte. CR CR LF
            // gives CR LF: the second CR releases the first and is then held itself.
            if (held_cr_) {
                held_cr_ = false;
                if (c != '\n' && !put('\r', text))
                    return false;
            }
            if (c == '\r') {
                held_cr_ = true;
                continue;
            }
            if (!put(char(c), text))
                return false;
        }
        return true;
    }
    bool finish(std::string& text) {
        // A CR at the very end has no next byte to decide it, so it is kept, and it can still be
        // the byte that passes the limit.
        if (held_cr_ && !put('\r', text))
            return false;
        held_cr_ = false;
        return true;
    }

  private:
    static bool put(char c, std::string& text) {
        if (text.size() >= partial_text_limit)
            return false; // this is the 10241st byte
        text.push_back(c);
        return true;
    }
    bool held_cr_ = false;
};

} // namespace

int read_partial_config(const char* path, std::string& text) {
    text.clear();
    read_file_ptr file = open_for_reading(path);
    uint64_t size = 0;
    if (!file || !measure_file(file.get(), size))
        return st_no_request;

    text_reader reader;
    uint8_t raw[4096];
    // Counts raw bytes, while the limit counts converted ones: 10300 bytes with 100 CR LF pairs
    // become 10200 and fit.
    for (uint64_t left = size; left > 0;) {
        const size_t want = size_t(left < sizeof raw ? left : sizeof raw);
        const size_t got = std::fread(raw, 1, want, file.get());
        if (got == 0)
            return st_no_request; // fewer bytes than the size
        if (!reader.take(raw, got, text))
            return st_too_large;
        left -= got;
    }
    if (!reader.finish(text))
        return st_too_large;
    // Cut only after the limit check, so bytes behind the zero count towards the limit too.
    text.resize(std::strlen(text.c_str())); // the text ends at its first zero byte
    return st_ok;
}

int do_partial_config_import(const char* device, int port, const std::string& text,
                             const char* user, const char* password, int timeout) {
    session_id id;
    if (int rc = open_session(device, port, user, password, timeout, timeout, id); rc < 0)
        return rc;

    tlv_ptr request(tlv_new());
    if (!request ||
        tlv_wrap_data(request.get(), tag_partial_import,
                      reinterpret_cast<const uint8_t*>(text.c_str()), uint32_t(text.size())) != 0)
        return st_fail;
    tlv_elem* raw = nullptr;
    if (int rc = session_exchange(&raw, device, port, request.get(), id, 0, timeout); rc != st_ok)
        return rc;
    tlv_ptr reply(raw);
    return plain_result_rule(reply.get(), tag_partial_import);
}

} // namespace swl
