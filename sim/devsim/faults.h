// Fault injection: what the device does wrong, chosen per command kind.
// A fault reads KIND:NAME[=VALUE][@COUNT]; README.md lists the names. Faults
// change only what is sent back, never the device's state.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_kind.h"
#include "reply_message.h"

namespace devsim {

enum class fault_type : uint8_t {
    result,
    extra,
    missing,
    repeat,
    foreign_tag,
    wrong_session,
    session_len,
    body_long,
    body_short,
    html,
    body,
    empty,
    status,
    delay,
    close,
    silent,
    slow_read,
    no_continue,
    data_size,
    data_tag,
    order,
    root_len,
    container_len,
    truncate,
    cert,
    long_text,
    dns_instance,
};

constexpr uint64_t max_data_size = 70ull << 20;
constexpr int64_t max_delay_ms = 120000;

struct fault {
    std::string written; // as it was given, for lists and records
    bool all = false;    // matches every kind
    command_kind kind = command_kind::unknown;
    fault_type type = fault_type::result;
    std::vector<int64_t> values; // result bytes, order tags, or the one number
    uint32_t tag = 0;
    std::vector<uint8_t> bytes; // payload of an extra child, or a whole body
    std::string word;           // certificate name or text field name
    int remaining = -1;         // requests left to match; -1 until cleared

    int64_t number() const { return values.empty() ? 0 : values.front(); }
};

std::optional<fault> parse_fault(std::string_view written, std::string* error);

// Faults acting on a whole connection, before the request's kind is known.
bool is_connection_fault(fault_type t);

// The installed faults; shared by every server thread.
class fault_table {
  public:
    void add(fault f);
    void clear();
    void clear(std::string_view kind_word); // a kind name or "all"
    // The faults that match one request of this kind, in the order they were
    // added; each one's count goes down by one.
    std::vector<fault> take(command_kind kind);
    // A connection fault of this type (installed for "all"), counted likewise.
    std::optional<fault> take_connection(fault_type type);
    std::vector<std::string> list();

  private:
    std::mutex mutex_;
    std::vector<fault> faults_;
};

const fault* find_fault(const std::vector<fault>& faults, fault_type type);

// Makes the copy of a child that "repeat" adds; the default copies it.
using repeat_fn = std::function<reply_child(const reply_child&)>;

// Applies every fault to the reply, encodes it and returns how to send it.
// data_tag is the kind's data leaf (what data-size fills and data-tag renames).
reply_plan plan_reply(reply_message reply, const std::vector<fault>& faults, uint32_t data_tag,
                      const repeat_fn& repeat = {});

} // namespace devsim
