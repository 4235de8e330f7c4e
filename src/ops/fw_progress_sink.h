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

// The FW_XML record of a text that reached the sink: only a progress line
// that arrived on the streamed upload of the device it names (its address is
// the upload's own host text) and whose address has a fw_device entry. False
// for anything else: another exchange's reply body, or a line naming another
// device than the one whose upgrade it came with.
bool fw_progress_record(const char* text, const char* upload, std::string& record);

// The progress_sink of firmware upgrades: fw_progress_record's record, when
// there is one, delivered to firmware_upgrade_callback on the calling thread.
void fw_progress_sink(const char* text, size_t length, const char* upload) noexcept;

} // namespace swl
