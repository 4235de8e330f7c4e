// Diagnostic lines: printf-style text on standard output, no levels, no file.
// The texts are part of the library's behaviour, so callers pass them whole
// (newline included).
#pragma once

namespace swl {

void host_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void host_log_flush();

} // namespace swl
