// The streamed firmware body: the message prefix up to the empty-looking data
// leaf, then the image bytes, which are hashed and counted as they arrive and
// never kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "device_state.h"
#include "faults.h"
#include "reply_message.h"

namespace devsim {

constexpr size_t firmware_prefix_max = 4096;

class firmware_stream {
  public:
    firmware_stream();
    ~firmware_stream();
    firmware_stream(const firmware_stream&) = delete;
    firmware_stream& operator=(const firmware_stream&) = delete;

    void feed(const uint8_t* data, size_t size);

    // The prefix was read up to the data leaf's header.
    bool framed() const { return framed_; }
    uint64_t total() const { return total_; }
    uint64_t image_size() const { return image_size_; }
    std::string image_sha256() const; // valid once the body is complete
    uint32_t root_length() const { return root_length_; }
    uint32_t command_tag() const { return command_tag_; }
    uint32_t command_length() const { return command_length_; }
    uint32_t data_length() const { return data_length_; }
    // The three length fields agree with the bytes that arrived.
    bool lengths_agree() const;
    const std::vector<uint8_t>& prefix() const { return prefix_; }
    const std::vector<reply_child>& leading_children() const { return children_; }

  private:
    void parse_prefix();
    void hash(const uint8_t* data, size_t size);

    std::vector<uint8_t> prefix_;
    std::vector<reply_child> children_;
    EVP_MD_CTX* sha_ = nullptr;
    bool framed_ = false;
    bool broken_ = false;
    size_t parse_at_ = 0;
    uint64_t total_ = 0;
    uint64_t image_size_ = 0;
    uint32_t root_length_ = 0, command_tag_ = 0, command_length_ = 0, data_length_ = 0;
};

// The device's answer to a complete firmware body; stores the image's size
// and hash when its lengths agree.
reply_plan finish_firmware(const firmware_stream& fw, device_state& st,
                           const std::vector<fault>& faults);

// Record tree of a firmware body (the prefix decoded, the image summarised).
std::string firmware_tree_json(const firmware_stream& fw);

} // namespace devsim
