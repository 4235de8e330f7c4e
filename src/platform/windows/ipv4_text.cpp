#include "platform/ipv4_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <cwchar>

#include "platform/last_error.h"

namespace swl {

namespace {

// The address-text calls need the sockets layer started; the system counts
// this start and its clean-up with the caller's.
struct text_session {
    bool started;
    text_session() {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~text_session() {
        if (started)
            WSACleanup();
    }
};

// The system's conversion into text: plain dotted decimal for port 0.
bool to_text(uint32_t addr, wchar_t* out, DWORD& length) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = addr;
    return WSAAddressToStringW(reinterpret_cast<sockaddr*>(&sa), sizeof sa, nullptr, out, &length) == 0;
}

// WSAStringToAddressW also takes the short forms ("10.1") and a port; only
// a text that the address gives back exactly is a strict dotted quad.
int parse(const char* text, uint32_t* addr, int& error) {
    const size_t length = strnlen(text, ipv4_string_limit + 1);
    if (length > ipv4_string_limit) {
        error = WSAEINVAL;
        return -1;
    }
    wchar_t wide[ipv4_string_limit + 1] = {};
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            error = WSAEINVAL;
            return -1;
        }
        wide[i] = static_cast<wchar_t>(c);
    }
    text_session session;
    sockaddr_storage storage{};
    INT size = sizeof storage;
    if (WSAStringToAddressW(wide, AF_INET, nullptr, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
        error = WSAGetLastError();
        return -1;
    }
    const uint32_t parsed = reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr.s_addr;
    wchar_t back[64];
    DWORD back_length = 64;
    if (!to_text(parsed, back, back_length) || std::wcscmp(back, wide) != 0) {
        error = WSAEINVAL;
        return -1;
    }
    *addr = parsed;
    return 0;
}

} // namespace

int ipv4_string_to_addr(const char* text, uint32_t* addr) {
    if (!text || !addr) {
        set_last_error(WSAEINVAL);
        return -1;
    }
    int error = 0;
    if (parse(text, addr, error) != 0) {
        set_last_error(error);
        return -1;
    }
    return 0;
}

int ipv4_pton(const char* text, uint32_t* addr) {
    if (!text || !addr)
        return 0;
    int error = 0;
    return parse(text, addr, error) == 0 ? 1 : 0;
}

int ipv4_addr_to_string(uint32_t addr, char* out, size_t out_size) {
    if (!out || out_size < ipv4_string_size) {
        if (out && out_size > 0)
            out[0] = '\0';
        set_last_error(WSAEFAULT);
        return -1;
    }
    text_session session;
    wchar_t wide[64];
    DWORD length = 64;
    if (!to_text(addr, wide, length)) {
        out[0] = '\0';
        set_last_error(WSAGetLastError());
        return -1;
    }
    // Dotted decimal is ASCII; narrowed unit by unit into the caller's buffer.
    size_t i = 0;
    for (; wide[i] != 0 && i + 1 < out_size; ++i)
        out[i] = static_cast<char>(wide[i]);
    out[i] = '\0';
    return 0;
}

} // namespace swl
