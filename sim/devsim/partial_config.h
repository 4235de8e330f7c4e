// How the device applies a partial configuration text to its configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace devsim {

// The text is read as lines (line feeds; a carriage return before one is
// dropped; empty lines are skipped). A line "key=value" replaces the
// configuration's first line that starts with "key=", or is appended when
// there is none; any other line is appended. The configuration keeps one line
// feed after each line.
void apply_partial_config(std::vector<uint8_t>& config, const uint8_t* text, size_t size);

} // namespace devsim
