#include "recorder.h"

#include <cstdio>

#include "codec/tags.h"
#include "codec/tlv.h"
#include "json.h"

namespace devsim {
namespace {

bool printable(const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (b[i] < 0x20 || b[i] > 0x7e)
            return false;
    return true;
}

void write_tree(json_writer& w, const swl::tlv_elem* e) {
    w.begin_object();
    w.key("tag").string(tag_text(e->tag)).key("length").number(e->length);
    if (e->held == swl::tlv_payload::children) {
        w.key("children").begin_array();
        for (auto* c = swl::tlv_first_child(e); c; c = c->next)
            write_tree(w, c);
        w.end_array();
    } else {
        // "length" above reports the full size, while hex and text are cut to tree_hex_limit
        // bytes.
        size_t shown = e->length < tree_hex_limit ? e->length : tree_hex_limit;
        const uint8_t* b = e->bytes;
        w.key("hex").string(b ? hex_text(b, shown) : "");
        if (shown < e->length)
            w.key("hex_truncated").boolean(true);
        // Only the shown bytes are tested: a 300-byte leaf whose first 256 bytes are printable
        // still gets a text of 256.
        if (b && e->length > 0 && printable(b, shown))
            w.key("text").string(std::string(reinterpret_cast<const char*>(b), shown));
    }
    w.end_object();
}

void write_file(const std::string& path, const void* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

} // namespace

std::string message_tree_json(const uint8_t* message, size_t size) {
    if (size < 8)
        return "null";
    uint32_t tag = swl::read_le32(message), length = swl::read_le32(message + 4);
    // The sum is made in 64 bits: a length of 0xffffffff plus 8 would wrap to 7 in 32 bits and
    // pass. Bytes after the root element are ignored.
    if (uint64_t(length) + 8 > size)
        return "null";
    swl::tlv_ptr root(swl::tlv_new());
    if (!root || swl::tlv_set(root.get(), tag, length, message + 8) != 0)
        return "null";
    json_writer w;
    write_tree(w, root.get());
    return w.str();
}

std::string record_json(const request_record& r, size_t hex_limit) {
    json_writer w;
    w.begin_object();
    w.key("seq").number(r.seq);
    w.key("transport").string(r.transport);
    w.key("peer").string(r.peer);
    w.key("kind").string(kind_name(r.kind));
    if (r.transport == "https")
        w.key("method").string(r.method).key("path").string(r.path).key("tls").string(
            r.tls_version);
    w.key("raw_length").number(r.raw_length);
    w.key("raw_stored").number(r.raw.size());
    w.key("raw_sha256");
    if (r.raw_sha256.empty())
        w.null();
    else
        w.string(r.raw_sha256);
    size_t shown = r.raw.size() < hex_limit ? r.raw.size() : hex_limit;
    w.key("raw_hex").string(hex_text(r.raw.data(), shown));
    w.key("hex_truncated").boolean(shown < r.raw_length);
    w.key("tree").raw(r.tree_json);
    w.key("faults").begin_array();
    for (const auto& f : r.faults)
        w.string(f);
    w.end_array();
    w.key("answered").boolean(r.answered);
    if (r.transport == "https")
        w.key("http_status").number(r.http_status);
    w.key("reply_length").number(r.reply_length);
    if (!r.note.empty())
        w.key("note").string(r.note);
    w.end_object();
    return w.str();
}

uint64_t recorder::add(request_record r) {
    std::lock_guard lock(mutex_);
    r.seq = next_seq_++;
    // raw_length and raw_sha256 are left alone and still describe the whole request.
    if (r.raw.size() > record_raw_keep)
        r.raw.resize(record_raw_keep);
    if (!dir_.empty()) {
        char stem[64];
        std::snprintf(stem, sizeof stem, "/%06llu-%s", static_cast<unsigned long long>(r.seq),
                      std::string(kind_name(r.kind)).c_str());
        write_file(dir_ + stem + ".bin", r.raw.data(), r.raw.size());
        // A limit of 0 leaves raw_hex empty, since the .bin file beside it holds the bytes.
        std::string line = record_json(r, 0) + "\n";
        write_file(dir_ + stem + ".json", line.data(), line.size());
    }
    records_.push_back(std::move(r));
    if (records_.size() > record_max_entries)
        records_.pop_front();
    // The lock is still held, so this is the number given to this record.
    return next_seq_ - 1;
}

std::vector<std::string> recorder::list_json(size_t hex_limit) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(records_.size());
    for (const auto& r : records_)
        out.push_back(record_json(r, hex_limit));
    return out;
}

// next_seq_ runs on, so later records do not reuse numbers or file names; files already written
// stay.
void recorder::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

size_t recorder::count() {
    std::lock_guard lock(mutex_);
    return records_.size();
}

} // namespace devsim
