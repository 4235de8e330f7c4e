// Text conversions for file paths handed over as UTF-16.
#pragma once

#include <cstddef>
#include <cstdint>

namespace swl {

// Converts `count` UTF-16 units into UTF-8 in `out`, terminator included, so
// at most out_size - 1 text bytes. Returns the text length, or -1 with the
// thread's last error set and `out` zero-filled: EILSEQ for an unpaired
// surrogate or a zero unit (which would cut the path short), ENAMETOOLONG
// when the text and its terminator do not fit.
int utf16_to_utf8(const uint16_t* units, size_t count, char* out, size_t out_size);

} // namespace swl
