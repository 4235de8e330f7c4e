// Every request the device receives, kept in order: its raw bytes, the
// decoded tree and what the device made of it. Thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "command_kind.h"

namespace devsim {

constexpr size_t record_raw_keep = (1u << 20) + 1024; // bytes of one request kept in memory
constexpr size_t record_max_entries = 10000;          // the oldest are dropped beyond this
constexpr size_t tree_hex_limit = 256;                // payload bytes shown per leaf

struct request_record {
    uint64_t seq = 0;
    std::string transport; // "https" or "udp"
    std::string peer;      // "address:port"
    command_kind kind = command_kind::unknown;
    std::string method, path; // HTTP only
    std::string tls_version;  // HTTPS only: the version negotiated, as OpenSSL names it
    uint64_t raw_length = 0;  // bytes received
    std::vector<uint8_t> raw; // the first record_raw_keep of them
    std::string raw_sha256;   // of all raw_length bytes; empty when they were not all seen
    std::string tree_json = "null";
    std::vector<std::string> faults;
    int http_status = 0;
    uint64_t reply_length = 0;
    bool answered = false;
    std::string note;
};

// Decoded tree of a message (the root element at offset 0) as JSON; "null"
// when it does not decode.
std::string message_tree_json(const uint8_t* message, size_t size);

class recorder {
  public:
    explicit recorder(std::string dir = {}) : dir_(std::move(dir)) {}
    // Numbers the record and keeps it; with a record directory also writes
    // NNNNNN-kind.bin (raw bytes kept) and NNNNNN-kind.json.
    uint64_t add(request_record r);
    // One JSON line per record, raw_hex holding at most hex_limit bytes.
    std::vector<std::string> list_json(size_t hex_limit);
    void clear();
    size_t count();

  private:
    std::string dir_;
    std::mutex mutex_;
    std::deque<request_record> records_;
    uint64_t next_seq_ = 1;
};

std::string record_json(const request_record& r, size_t hex_limit);

} // namespace devsim
