/*
 * Merges a partial text into the configuration by splitting both into lines, replacing or
 * appending line by line, and writing the result back. Because the whole configuration is rebuilt,
 * its untouched lines also lose blank lines and carriage returns before line feeds.
 */
#include "partial_config.h"

#include <string>
#include <string_view>

namespace devsim {
namespace {

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

} // namespace

void apply_partial_config(std::vector<uint8_t>& config, const uint8_t* text, size_t size) {
    auto lines =
        split_lines(std::string_view(reinterpret_cast<const char*>(config.data()), config.size()));
    for (auto& line : split_lines(std::string_view(reinterpret_cast<const char*>(text), size))) {
        size_t eq = line.find('=');
        bool replaced = false;
        if (eq != std::string::npos && eq > 0) {
            std::string key = line.substr(0, eq + 1);
            for (auto& old : lines)
                if (old.compare(0, key.size(), key) == 0) {
                    old = line;
                    replaced = true;
                    break;
                }
        }
        // Appended lines join the search, so a key repeated in the text ends with its last value.
        if (!replaced)
            lines.push_back(line);
    }
    config.clear();
    for (const auto& l : lines) {
        config.insert(config.end(), l.begin(), l.end());
        config.push_back('\n');
    }
}

} // namespace devsim
