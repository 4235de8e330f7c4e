// Text conversions for texts handed over as UTF-16: every Java string
// argument, file paths included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace swl {

// Converts `count` UTF-16 units into UTF-8 in `out`, terminator included, so
// at most out_size - 1 text bytes. Returns the text length, or -1 with the
// thread's last error set and `out` zero-filled: EILSEQ for an unpaired
// surrogate or a zero unit (which would cut the path short), ENAMETOOLONG
// when the text and its terminator do not fit.
int utf16_to_utf8(const uint16_t* units, size_t count, char* out, size_t out_size);

// The same conversion without a size limit: true with the UTF-8 text in
// `out`, or false with `out` empty and the last error EILSEQ (a zero unit or
// an unpaired surrogate, which no UTF-8 text can carry as the host meant it).
bool utf16_to_utf8(const uint16_t* units, size_t count, std::string& out);

} // namespace swl
