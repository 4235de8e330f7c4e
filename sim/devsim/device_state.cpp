/*
 * Gives the simulated device its session and account lookups, filler text, IPv4 text conversion
 * and a JSON snapshot of its state. issue_session relies on find_session to keep ids unique and on
 * the vector's order to know which session is oldest. The pointers and references handed out point
 * into device_state's vectors, so adding or erasing an element there can leave them dangling. No
 * function here takes a lock, so the caller must hold the state's mutex while it uses them.
 */
#include "device_state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>

#include "json.h"

namespace devsim {

session& device_state::issue_session() {
    session s;
    // Draws again while the id is already in use. random_bytes must be set, since calling an empty
    // std::function throws.
    do {
        random_bytes(s.id.data(), s.id.size());
    } while (find_session(s.id.data(), s.id.size()) != nullptr);
    // With 64 sessions held, the front one is dropped first, so the count is 64 again after the
    // push.
    if (sessions.size() >= max_sessions)
        sessions.erase(sessions.begin());
    sessions.push_back(s);
    return sessions.back();
}

session* device_state::find_session(const uint8_t* id, size_t size) {
    // The size test guards memcmp below, which reads 16 bytes from id.
    if (id == nullptr || size != session_size)
        return nullptr;
    for (auto& s : sessions)
        if (std::memcmp(s.id.data(), id, session_size) == 0)
            return &s;
    return nullptr;
}

account* device_state::find_account(const std::string& name) {
    for (auto& a : accounts)
        if (a.name == name)
            return &a;
    return nullptr;
}

std::vector<uint8_t> deterministic_text(uint64_t size) {
    std::vector<uint8_t> out(size);
    char line[24];
    for (uint64_t pos = 0, k = 0; pos < size; ++k) {
        std::snprintf(line, sizeof line, "devsim log %08llu\n",
                      static_cast<unsigned long long>(k % 100000000ULL));
        size_t n = std::min<uint64_t>(20, size - pos);
        std::memcpy(out.data() + pos, line, n);
        pos += n;
    }
    return out;
}

std::string ipv4_text(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", v >> 24, (v >> 16) & 255, (v >> 8) & 255,
                  v & 255);
    return buf;
}

std::optional<uint32_t> parse_ipv4(const std::string& text) {
    in_addr a{};
    // inet_pton wants all four decimal parts, so "10.1" gives nullopt. It stores network byte
    // order, which ntohl turns into the form ipv4_text reads.
    if (inet_pton(AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

std::string state_json(const device_state& st) {
    json_writer w;
    w.begin_object();
    w.key("accounts").begin_array();
    for (const auto& a : st.accounts) {
        w.begin_object();
        w.key("name").string(a.name);
        w.key("password").string(a.password);
        w.key("attr1").number(a.attr1);
        w.key("attr2").number(a.attr2);
        w.end_object();
    }
    w.end_array();
    w.key("network").begin_object();
    w.key("ip").string(ipv4_text(st.net.ip));
    w.key("netmask").string(ipv4_text(st.net.netmask));
    w.key("gateway").string(ipv4_text(st.net.gateway));
    w.key("dns1").string(ipv4_text(st.net.dns1));
    w.key("dns2").string(ipv4_text(st.net.dns2));
    w.key("ipflag").number(st.net.ipflag);
    w.end_object();
    w.key("config").begin_object();
    w.key("size").number(st.config.size());
    w.key("sha256").string(sha256_hex(st.config.data(), st.config.size()));
    w.end_object();
    // The key is written either way; a device without an accepted image shows null.
    w.key("firmware");
    if (st.firmware) {
        w.begin_object();
        w.key("size").number(st.firmware->size);
        w.key("sha256").string(st.firmware->sha256);
        w.key("count").number(st.firmware->count);
        w.end_object();
    } else {
        w.null();
    }
    w.key("registered");
    if (st.registered)
        w.number(*st.registered);
    else
        w.null();
    w.key("sessions").number(st.sessions.size());
    w.key("logged_in")
        .number(std::count_if(st.sessions.begin(), st.sessions.end(),
                              [](const session& s) { return s.logged_in; }));
    w.end_object();
    return w.str();
}

} // namespace devsim
