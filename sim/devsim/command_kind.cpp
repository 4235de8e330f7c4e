/*
 * Maps request kinds to their words and container tags through one table, and judges the kind of a
 * raw command body from its header. Both directions of the name mapping and the tag lookup scan
 * the same rows, so a new kind needs only its enum value and a row here.
 */
#include "command_kind.h"

#include <array>
#include <cstring>

#include "codec/tags.h"
#include "codec/tlv.h"

namespace devsim {
namespace {

struct kind_row {
    command_kind kind;
    std::string_view name;
    uint32_t tag; // 0 for kinds that are no command container
};

// The size must match the number of rows. A larger one would add zeroed rows, and their empty name
// would make kind_from_name accept an empty word.
constexpr std::array<kind_row, 17> kind_table{{
    {command_kind::handshake, "handshake", swl::tag_handshake},
    {command_kind::login, "login", swl::tag_login},
    {command_kind::network, "network", swl::tag_network},
    {command_kind::info, "info", swl::tag_info},
    {command_kind::import_config, "import", swl::tag_config_import},
    {command_kind::export_config, "export", swl::tag_config_export},
    {command_kind::partial_import, "partial", swl::tag_partial_import},
    {command_kind::firmware, "firmware", swl::tag_firmware},
    {command_kind::add_account, "add", swl::tag_add_account},
    {command_kind::modify_account, "modify", swl::tag_modify_account},
    {command_kind::remove_account, "remove", swl::tag_remove_account},
    {command_kind::register_value, "register", swl::tag_register},
    {command_kind::logs, "logs", swl::tag_debug_logs},
    {command_kind::discovery, "discovery", 0},
    {command_kind::unknown, "unknown", 0},
    {command_kind::malformed, "malformed", 0},
    {command_kind::other, "other", 0},
}};

} // namespace

std::string_view kind_name(command_kind k) {
    for (const auto& row : kind_table)
        if (row.kind == k)
            return row.name;
    return "unknown";
}

std::optional<command_kind> kind_from_name(std::string_view word) {
    for (const auto& row : kind_table)
        if (row.name == word)
            return row.kind;
    return std::nullopt;
}

std::optional<command_kind> kind_of_tag(uint32_t container_tag) {
    for (const auto& row : kind_table)
        if (row.tag != 0 && row.tag == container_tag)
            return row.kind;
    return std::nullopt;
}

command_kind kind_of_body(const uint8_t* body, size_t size) {
    // The size test comes first and guards the reads after it. The root length at offset 12 is not
    // checked here; handle_command compares it with the full body size.
    if (size < command_header_size || std::memcmp(body, "vorn_cmd", 8) != 0 ||
        swl::read_le32(body + 8) != swl::tag_root)
        return command_kind::malformed;
    return kind_of_tag(swl::read_le32(body + 16)).value_or(command_kind::unknown);
}

} // namespace devsim
