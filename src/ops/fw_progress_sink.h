// Turns upload progress lines into FW_XML records for the host.
#pragma once

#include <cstddef>
#include <string>

namespace swl {

// A progress line as "%d %s" reads it: a decimal percent, then a token of
// non-blank characters (the peer address) of at most 15 characters. False
// for any other text (reply bodies reach the sink too).
bool parse_progress_line(const char* text, int& percent, std::string& address);

// The FW_XML record, status 0, phase "Saving" from 100 on, else "Uploading".
std::string format_fw_xml(const char* mac, int percent);

// The progress_sink of firmware upgrades: a line whose address has a
// fw_device entry becomes one record delivered to firmware_upgrade_callback
// on the calling thread; anything else is ignored.
void fw_progress_sink(const char* text, size_t length) noexcept;

} // namespace swl
