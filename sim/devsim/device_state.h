// Everything the simulated device remembers between requests. Plain data: the
// server layers guard it with one mutex; the handlers change it directly.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace devsim {

constexpr size_t session_size = 16;
using session_id = std::array<uint8_t, session_size>;

// The device's own result values (positive, as the device sends them).
enum device_result : int {
    result_ok = 0,
    result_refused = -1,          // login with a wrong user name or password
    result_unknown_account = 1,   // modify or remove of an account that does not exist
    result_duplicate_account = 2, // add of a name that exists
    result_bad_attributes = 3,  // empty or over-long name, over-long password, attribute not 1 or 2
    result_length_mismatch = 4, // firmware body whose length fields disagree with its bytes
    result_no_session = 5,      // unknown session id, or a session that has not logged in
    result_bad_request = 6,     // a required child missing or of the wrong width
    result_accounts_full = 7,   // add beyond max_accounts
};

constexpr size_t account_text_max = 16;
constexpr size_t max_accounts = 32;
constexpr size_t max_sessions = 64; // the oldest session is forgotten beyond this

struct account {
    std::string name;
    std::string password;
    uint8_t attr1 = 1;
    uint8_t attr2 = 1;
};

struct session {
    session_id id{};
    bool logged_in = false;
    std::string user;
};

// IPv4 values have the first octet most significant (10.0.0.5 is 0x0a000005).
struct network_settings {
    uint32_t ip = 0;
    uint32_t netmask = 0;
    uint32_t gateway = 0;
    uint32_t dns1 = 0;
    uint32_t dns2 = 0;
    uint8_t ipflag = 0;
};

struct identity {
    std::string model = "SW-100";
    std::string name;
    std::string location;
    std::string serial;
    std::array<uint8_t, 6> mac{};
    std::string aux_text = "vorn-devsim";
    uint32_t host = 0; // reported as the answer's host address
    uint16_t config_port = 443;
    uint32_t disc_word = 1; // the 32-bit value discovery answers carry
};

struct firmware_image {
    uint64_t size = 0;
    std::string sha256; // lower-case hex
    uint32_t count = 0; // accepted upgrades so far
};

struct device_state {
    identity id;
    network_settings net;
    std::vector<account> accounts;
    std::vector<session> sessions; // oldest first
    std::vector<uint8_t> config;
    std::optional<firmware_image> firmware;
    std::optional<int32_t> registered;
    uint64_t log_size = 4096;
    std::function<void(uint8_t*, size_t)> random_bytes; // session ids come from here

    session& issue_session();
    session* find_session(const uint8_t* id, size_t size);
    account* find_account(const std::string& name);
};

// Deterministic printable bytes used for debug logs and forced data leaves:
// line k is "devsim log " then k as 8 digits then a line feed (20 bytes),
// cut at size.
std::vector<uint8_t> deterministic_text(uint64_t size);

// Text form "a.b.c.d" of a first-octet-most-significant value, and back.
std::string ipv4_text(uint32_t value);
std::optional<uint32_t> parse_ipv4(const std::string& text);

std::string state_json(const device_state& st);

} // namespace devsim
