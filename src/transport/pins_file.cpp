#include "transport/pins_file.h"

#include <cstring>
#include <mutex>

#include "host/log.h"
#include "platform/host_files.h"
#include "transport/user_file.h"

namespace swl {

namespace {

constexpr std::string_view key_prefix = "sha256//";
constexpr size_t key_text_size = 44; // base64 of 32 bytes, one '=' at the end

bool is_base64_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

bool is_key(std::string_view word) {
    if (word.substr(0, key_prefix.size()) != key_prefix)
        return false;
    const std::string_view b64 = word.substr(key_prefix.size());
    // 32 bytes are ten groups of three and two bytes over, which base64 ends with three digits and
    // one '='.
    if (b64.size() != key_text_size || b64.back() != '=')
        return false;
    for (size_t i = 0; i + 1 < b64.size(); ++i)
        if (!is_base64_digit(b64[i]))
            return false;
    return true;
}

// '\r' counts as blank so that CRLF line ends do not become part of the key.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

constexpr std::string_view legacy_word = "legacy";

// The words of a line, at most four (a fourth means the line is wrong).
size_t split_words(std::string_view line, std::string_view (&words)[4]) {
    size_t n = 0, at = 0;
    while (n < 4) {
        while (at < line.size() && is_blank(line[at]))
            ++at;
        if (at == line.size())
            break;
        const size_t start = at;
        while (at < line.size() && !is_blank(line[at]))
            ++at;
        words[n++] = line.substr(start, at - start);
    }
    return n;
}

// The table of the version last seen. Taken by every exchange for a lookup,
// and by the first exchange after a change for the re-read as well.
struct pins_cache {
    std::mutex lock;
    bool loaded = false;
    std::string path;
    file_version stamp;
    pin_table table;
};

pins_cache& cache() {
    static pins_cache c;
    return c;
}

} // namespace

pin_table parse_pins(std::string_view text, const char* path) {
    pin_table table;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::string_view words[4];
        const size_t n = split_words(line, words);
        if (n == 0 || words[0][0] == '#')
            continue;
        const bool legacy = n == 3 && words[2] == legacy_word;
        if ((n != 2 && !legacy) || !is_key(words[1])) {
            host_log("pins file %s line %d ignored: not ADDRESS sha256//BASE64 [legacy]\n", path,
                     number);
            continue;
        }
        device_pins& entry = table[std::string(words[0])];
        if (!entry.keys.empty())
            entry.keys += ';';
        entry.keys.append(words[1]);
        entry.legacy = entry.legacy || legacy;
    }
    return table;
}

device_pins pins_of(const char* host) {
    const std::string path = user_config_path("pins");
    if (path.empty() || host == nullptr)
        return {};
    const file_version now = version_of(path.c_str());
    pins_cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    if (!c.loaded || c.path != path || !(c.stamp == now)) {
        std::string text;
        const user_file got = read_user_file(path, "pins file", false, text);
        c.table = got == user_file::read ? parse_pins(text, path.c_str()) : pin_table{};
        c.path = path;
        c.stamp = now;
        c.loaded = true;
    }
    const auto found = c.table.find(std::string_view(host));
    return found == c.table.end() ? device_pins{} : found->second;
}

} // namespace swl
