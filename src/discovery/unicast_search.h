// Range and list discovery: a ping sweep over the addresses, then the
// information query of every address that answers, reported as a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace swl {

constexpr int info_query_timeout_s = 3;
constexpr size_t info_text_room = 4096;
// Each address text of a sweep is held in a room of this size, its zero
// included; a longer list entry gives no address.
constexpr size_t sweep_text_room = 16;

// The address texts of one sweep, each in its own zeroed room.
class sweep_texts {
  public:
    // false when count rooms cannot be had (nothing is then held).
    bool allocate(size_t count);
    char* room(size_t i) { return chars_.get() + i * sweep_text_room; }
    const char* const* list() const { return list_.get(); }
    int32_t count() const { return static_cast<int32_t>(count_); }

  private:
    std::unique_ptr<char[]> chars_;
    std::unique_ptr<const char*[]> list_;
    size_t count_ = 0;
};

// The texts of every address from start to end, in ascending order, each
// logged "ip=%s\n". 0 with the texts (none when start is after end); -1
// when either end does not convert, or a start at or before the end makes a
// range that ends at 255.255.255.255, holds more than 2^31 - 1 addresses or
// cannot be held.
int make_range_texts(const char* start_text, const char* end_text, sweep_texts& out);

// Starts the sockets layer and runs the sweep, with the query's port and
// timeout and the record's way to the host handed to its engine. Its
// result (0), or -1 when the sockets layer does not start or another sweep
// is running.
int unicast_search(const char* const* texts, int32_t count, int port, int ping_wait);

class ping_engine;
// The sweep's live-address callback, on a thread of the engine's pool:
// queries the device and reports it.
void on_live_address(ping_engine& engine, uint32_t address, uint32_t host_address);

} // namespace swl
