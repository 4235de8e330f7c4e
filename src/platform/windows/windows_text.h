// UTF-8 <-> UTF-16 for the wide Windows calls of this folder only: paths and
// address texts reach the system as UTF-16, never through the ANSI code page.
#pragma once

#include <string>

namespace swl {

// The UTF-16 form of a UTF-8 text; false (and `wide` empty) for a null
// text or bytes that are not UTF-8.
bool widen_utf8(const char* text, std::wstring& wide);

// A system error code (GetLastError, WSAGetLastError) as the thread's last
// error, returning -1 for the caller's failure path.
int fail_with(unsigned long code);

} // namespace swl
