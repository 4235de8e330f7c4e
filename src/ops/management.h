// The management commands on one device: network settings, password check
// and change, accounts, session registration. Each worker runs the whole
// sequence (handshake, login, its own request) with plain arguments and
// answers a status code; the JNI glue only converts and pins the ARP entry.
#pragma once

#include <cstdint>

#include "codec/builders.h"

namespace swl {

// Account requests get this long whatever the caller's timeout: a device
// may take its time to write its account table.
constexpr int account_command_timeout = 30;

// Handshake and login only. A failed handshake is logged as "ret=%d\n".
int verify_password(const char* host, int port, const char* user, const char* password,
                    int timeout);

// The five address texts and the flag byte, measured into a zeroed record: a
// text too long for its field is kept out, never cut, and like a null text it
// makes the request fail to build (-1) instead of going out as 0.0.0.0.
network_record fill_network_record(const char* address, const char* netmask, const char* gateway,
                                   const char* dns1, const char* dns2, uint8_t ipflag);
// Request 0x1010830; the device's result unchanged (plain rule). -1 and no
// request when an address text does not form an address element.
int cmd_modify_network(const char* host, int port, const char* user, const char* password,
                       const network_record& rec, int timeout);

// Records for the modify request 0x10108a0: a password change carries the
// new password as the second password only; an account modification carries
// the account password the same way, with both attributes.
account_record fill_password_change(const char* account, const char* new_password);
account_record fill_account_modify(const char* account, const char* account_password,
                                   uint32_t attr1, uint32_t attr2);
// Any login result but 0 stops it. -70/-80/-81 after the login with nothing
// sent; the account result rule on the reply.
int cmd_change_account(const char* host, int port, const char* user, const char* password,
                       const account_record& rec, int timeout);

// Request 0x1010890. -70 before any exchange for a name or password over 16
// characters; -80/-81 after the login with nothing sent.
int cmd_add_account(const char* host, int port, const char* user, const char* password,
                    const char* account, const char* account_password, uint32_t attr1,
                    uint32_t attr2, int timeout);

// Request 0x10108b0: the name and an empty password leaf. -70 before any
// exchange for a name over 16 characters.
int cmd_remove_account(const char* host, int port, const char* user, const char* password,
                       const char* account, int timeout);

// Request 0x10108c0 with the value as 4 little-endian bytes; plain rule.
int cmd_register_session(const char* host, int port, const char* user, const char* password,
                         int32_t session_value, int timeout);

} // namespace swl
