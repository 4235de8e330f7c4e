// Builders of the shared request elements. Every result belongs to the caller.
#pragma once

#include <cstdint>

#include "codec/tlv.h"

namespace swl {

constexpr uint32_t session_id_size = 16;
constexpr uint32_t account_text_max = 16;
constexpr uint32_t address_text_max = 15;

// Input of the account builders. The *_length fields hold the measured length
// of the caller's text; a text is copied into its field only when it fits, so
// an over-long text is refused by the builder (-70), never cut.
struct account_record {
    char name[17];
    char password[17];
    char second_password[17];
    uint32_t attr1;
    uint32_t attr2;
    int32_t has_password;
    int32_t has_second_password;
    int32_t has_attr1;
    int32_t has_attr2;
    uint32_t name_length;
    uint32_t password_length;
    uint32_t second_password_length;
};

// Input of build_network_settings: address, netmask, gateway, dns1, dns2.
// text_length holds each caller text's measured length; a text over 15
// characters is not copied and makes the build fail like an invalid address.
struct network_record {
    char text[5][16];
    uint8_t ipflag;
    uint32_t text_length[5];
};
enum network_field { net_address = 0, net_netmask, net_gateway, net_dns1, net_dns2 };

// Fill one text field: copies when len fits (field size - 1), always records len.
void account_set_text(char (&field)[17], uint32_t& length, const char* text, size_t len);
void network_set_text(network_record& rec, network_field f, const char* text, size_t len);

// Puts the 16-byte session element first in a container request (or one
// forced, or of tag_always_session), adding 24 to its length; a leaf request
// is left as it is. -1 without a request or id, and for a forced request that
// holds payload bytes (they cannot become children).
int tlv_attach_session(tlv_elem* request, const uint8_t* session_id, int force);
// -1 and nothing built when a text is missing.
int build_login_request(const char* user, const char* password, tlv_elem** out);
int build_account_request(const account_record& rec, tlv_elem** out);
int build_account_change(const account_record& rec, tlv_elem** out);
int build_register_request(uint32_t value, tlv_elem** out);
// 4-byte address leaf; nullptr for no text, a rejected text or 255.255.255.255.
tlv_elem* tlv_new_ipv4(uint32_t tag, const char* text);
// The six children of a network-settings request, or nullptr.
tlv_list* build_network_settings(const network_record& rec);

// The classic IPv4 text forms (a, a.b, a.b.c, a.b.c.d; decimal, octal, hex).
// Returns false for a text it rejects; the value has the first octet most
// significant.
bool parse_ipv4_classic(const char* text, uint32_t* value);

} // namespace swl
