// The calling thread's last error code, set by the platform calls that fail
// (from errno, or a code of their own) and read by diagnostic lines.
#pragma once

namespace swl {

int last_error();
void set_last_error(int code);
// Copies errno into the thread's last error code.
void set_last_error_from_errno();

} // namespace swl
