/*
 * Takes a firmware upload piece by piece and turns it into the device's answer and a record tree.
 * Bytes collect in a bounded prefix until the data leaf's header is found; from there on they are
 * hashed and counted but not kept. Once the body has ended, finish_firmware checks the session and
 * the lengths and updates the device state, while firmware_tree_json describes the same stream for
 * the record.
 */
#include "firmware_upload.h"

#include <cstring>

#include "codec/tags.h"
#include "codec/tlv.h"
#include "command_handlers.h"
#include "json.h"

namespace devsim {

firmware_stream::firmware_stream() : sha_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(sha_, EVP_sha256(), nullptr);
}

firmware_stream::~firmware_stream() {
    EVP_MD_CTX_free(sha_);
}

void firmware_stream::hash(const uint8_t* data, size_t size) {
    EVP_DigestUpdate(sha_, data, size);
    image_size_ += size;
}

// The pieces may be cut anywhere, even inside a header, so each unframed call adds to the prefix
// and tries the parse again. total_ counts every byte, also after the stream is marked broken, so
// the record can tell how much arrived.
void firmware_stream::feed(const uint8_t* data, size_t size) {
    total_ += size;
    if (framed_) {
        hash(data, size);
        return;
    }
    if (broken_)
        return;
    size_t room = firmware_prefix_max - prefix_.size();
    size_t take = size < room ? size : room;
    prefix_.insert(prefix_.end(), data, data + take);
    parse_prefix();
    if (framed_) {
        // Bytes past the data leaf's header are already image.
        size_t header_end = parse_at_;
        size_t image_in_prefix = prefix_.size() - header_end;
        hash(prefix_.data() + header_end, image_in_prefix);
        // Cut only after the image bytes in the prefix were hashed. What stays ends with the data
        // leaf's header, so a record of the prefix holds no image bytes.
        prefix_.resize(header_end);
        // The part of this piece that did not fit in the prefix comes last, which keeps the hash
        // in arrival order.
        hash(data + take, size - take);
    } else if (prefix_.size() >= firmware_prefix_max) {
        broken_ = true;
    }
}

void firmware_stream::parse_prefix() {
    const uint8_t* p = prefix_.data();
    if (prefix_.size() < command_header_size)
        return;
    // Zero means the fixed header has not been read yet. Later calls go on from parse_at_, the
    // start of the first child not yet taken.
    if (parse_at_ == 0) {
        if (std::memcmp(p, "vorn_cmd", 8) != 0 || swl::read_le32(p + 8) != swl::tag_root) {
            broken_ = true;
            return;
        }
        root_length_ = swl::read_le32(p + 12);
        command_tag_ = swl::read_le32(p + 16);
        command_length_ = swl::read_le32(p + 20);
        parse_at_ = command_header_size;
    }
    while (prefix_.size() >= parse_at_ + 8) {
        uint32_t tag = swl::read_le32(p + parse_at_);
        uint32_t length = swl::read_le32(p + parse_at_ + 4);
        if (tag == swl::tag_data) {
            data_length_ = length;
            parse_at_ += 8;
            framed_ = true;
            return;
        }
        // A child is its 8-byte header plus its value, rounded up to 4: a length of 5 gives 13,
        // which becomes 16. The sum is 64-bit, so a huge length cannot wrap past the limit check.
        uint64_t padded = (8ull + length + 3) & ~3ull;
        if (parse_at_ + padded > firmware_prefix_max) {
            broken_ = true;
            return;
        }
        // The child is taken only when whole, padding included; until then parse_at_ stays and the
        // next piece retries it.
        if (prefix_.size() < parse_at_ + padded)
            return;
        children_.push_back(
            {tag, std::vector<uint8_t>(p + parse_at_ + 8, p + parse_at_ + 8 + length)});
        parse_at_ += size_t(padded);
    }
}

// Finishing a digest ends its context, so a copy is finished instead. That lets the record tree
// and the stored state each ask for the hash.
std::string firmware_stream::image_sha256() const {
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_MD_CTX_copy_ex(copy, sha_);
    EVP_DigestFinal_ex(copy, md, &len);
    EVP_MD_CTX_free(copy);
    return hex_text(md, len);
}

// Each length counts what follows its own header. With one 12-byte child and a 1000-byte image the
// total is 24 + 12 + 8 + 1000 = 1044, so root must say 1028, command 1020 and data 1000.
bool firmware_stream::lengths_agree() const {
    return framed_ && uint64_t(root_length_) + 16 == total_ &&
           uint64_t(command_length_) + 24 == total_ && uint64_t(data_length_) == image_size_;
}

reply_plan finish_firmware(const firmware_stream& fw, device_state& st,
                           const std::vector<fault>& faults) {
    if (!fw.framed())
        return malformed_reply();
    const reply_child* sid = nullptr;
    for (const auto& c : fw.leading_children())
        if (c.tag == swl::tag_session_id) {
            sid = &c;
            break;
        }
    const uint8_t* id = sid ? sid->bytes.data() : nullptr;
    size_t id_size = sid ? sid->bytes.size() : 0;
    reply_message reply = reply_with_session(fw.command_tag(), sid);
    // The session is judged before the lengths, so a body wrong in both gets the no-session
    // result. The stored image changes only when both checks pass.
    int result = result_no_session;
    if (logged_in_session(st, id, id_size) != nullptr) {
        result = result_length_mismatch;
        if (fw.lengths_agree()) {
            uint32_t count = st.firmware ? st.firmware->count : 0;
            st.firmware = firmware_image{fw.image_size(), fw.image_sha256(), count + 1};
            result = result_ok;
        }
    }
    reply.add_byte(swl::tag_result, result);
    return plan_reply(std::move(reply), faults, swl::tag_data);
}

std::string firmware_tree_json(const firmware_stream& fw) {
    json_writer w;
    w.begin_object();
    w.key("tag").string(tag_text(swl::tag_root)).key("length").number(fw.root_length());
    w.key("children").begin_array().begin_object();
    w.key("tag").string(tag_text(fw.command_tag())).key("length").number(fw.command_length());
    w.key("children").begin_array();
    for (const auto& c : fw.leading_children()) {
        w.begin_object();
        w.key("tag").string(tag_text(c.tag)).key("length").number(c.bytes.size());
        w.key("hex").string(hex_text(c.bytes.data(), c.bytes.size()));
        w.end_object();
    }
    if (fw.framed()) {
        w.begin_object();
        w.key("tag").string(tag_text(swl::tag_data)).key("length").number(fw.data_length());
        w.key("streamed").boolean(true);
        w.key("image_size").number(fw.image_size());
        w.key("image_sha256").string(fw.image_sha256());
        w.end_object();
    }
    w.end_array().end_object().end_array();
    w.key("lengths_agree").boolean(fw.lengths_agree());
    w.end_object();
    return w.str();
}

} // namespace devsim
