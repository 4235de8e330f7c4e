/*
 * Converts UTF-8 to UTF-16 in two passes, one to measure and one to fill, and records system error
 * codes for a caller's -1 path.
 */
#include "platform/windows/windows_text.h"

#include <windows.h>

#include <cstring>

#include "platform/last_error.h"

namespace swl {

bool widen_utf8(const char* text, std::wstring& wide) {
    wide.clear();
    if (text == nullptr)
        return false;
    const int bytes = static_cast<int>(std::strlen(text));
    // MultiByteToWideChar fails on a length of zero, so an empty text succeeds here with wide left
    // empty.
    if (bytes == 0)
        return true;
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, bytes, nullptr, 0);
    if (units <= 0)
        return false;
    wide.resize(static_cast<size_t>(units));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, bytes, wide.data(), units) != units) {
        wide.clear();
        return false;
    }
    return true;
}

int fail_with(unsigned long code) {
    set_last_error(static_cast<int>(code));
    return -1;
}

} // namespace swl
