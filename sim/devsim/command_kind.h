// The kinds of request the simulated device tells apart. Faults and records
// name them by these words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace devsim {

enum class command_kind : uint8_t {
    handshake,
    login,
    network,
    info,
    import_config,
    export_config,
    partial_import,
    firmware,
    add_account,
    modify_account,
    remove_account,
    register_value,
    logs,
    discovery,
    unknown,   // a well-framed message with a container tag the device does not serve
    malformed, // a body that is not a framed message
    other,     // an HTTP request for another path or method
};

std::string_view kind_name(command_kind k);
// Word of a fault or control command: every kind above, plus nothing else.
std::optional<command_kind> kind_from_name(std::string_view word);
std::optional<command_kind> kind_of_tag(uint32_t container_tag);

// Bytes of an HTTP command body that precede the command container's payload:
// "vorn_cmd", the root header and the container header.
constexpr size_t command_header_size = 24;
// Kind of a command body judged from its first bytes (at least 24 for a
// command; fewer give malformed).
command_kind kind_of_body(const uint8_t* body, size_t size);

} // namespace devsim
