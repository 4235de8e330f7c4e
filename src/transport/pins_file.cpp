#include "transport/pins_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "host/log.h"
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
    if (b64.size() != key_text_size || b64.back() != '=')
        return false;
    for (size_t i = 0; i + 1 < b64.size(); ++i)
        if (!is_base64_digit(b64[i]))
            return false;
    return true;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The words of a line, at most three (a third means the line is wrong).
size_t split_words(std::string_view line, std::string_view (&words)[3]) {
    size_t n = 0, at = 0;
    while (n < 3) {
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

// What tells one version of the file from the next: a rewrite changes the
// times or the size, a replacement the inode, a chmod the change time.
struct file_stamp {
    int error = ENOENT;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    bool operator==(const file_stamp& o) const {
        return error == o.error && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

file_stamp stamp_of(const std::string& path) {
    file_stamp s;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        s.error = errno;
        return s;
    }
    s.error = 0;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

// The table of the version last seen. Taken by every exchange for a lookup,
// and by the first exchange after a change for the re-read as well.
struct pins_cache {
    std::mutex lock;
    bool loaded = false;
    std::string path;
    file_stamp stamp;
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
        std::string_view words[3];
        const size_t n = split_words(line, words);
        if (n == 0 || words[0][0] == '#')
            continue;
        if (n != 2 || !is_key(words[1])) {
            host_log("pins file %s line %d ignored: not ADDRESS sha256//BASE64\n", path, number);
            continue;
        }
        std::string& keys = table[std::string(words[0])];
        if (!keys.empty())
            keys += ';';
        keys.append(words[1]);
    }
    return table;
}

std::string pinned_keys(const char* host) {
    const std::string path = user_config_path("pins");
    if (path.empty() || host == nullptr)
        return {};
    const file_stamp now = stamp_of(path);
    pins_cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    if (!c.loaded || c.path != path || !(c.stamp == now)) {
        std::string text;
        struct stat st;
        const user_file got = read_user_file(path, "pins file", false, text, st);
        c.table = got == user_file::read ? parse_pins(text, path.c_str()) : pin_table{};
        c.path = path;
        c.stamp = now;
        c.loaded = true;
    }
    const auto found = c.table.find(std::string_view(host));
    return found == c.table.end() ? std::string() : found->second;
}

} // namespace swl
