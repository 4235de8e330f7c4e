// The discovered-device record, whichever way a device was found. Texts are
// zero-terminated in fixed rooms; addresses hold the four octets in network
// order exactly as they arrive (first octet at the lowest address). A record
// always starts all zero: make it as search_dev{}.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace swl {

struct search_dev {
    uint32_t ip;
    char model[41];
    uint8_t mac[6];
    uint8_t resolved_mac[6]; // from the host's own ARP lookup; never emitted
    uint32_t host;
    char serial[17];
    char aux_text[33]; // never emitted
    uint32_t netmask;
    uint32_t gateway;
    uint32_t dns1;
    uint32_t dns2;
    uint8_t svrflag;
    uint32_t ipflag;
    uint16_t configPort;
    char name[81];
    char location[257];
};

static_assert(std::is_standard_layout_v<search_dev> && std::is_trivially_copyable_v<search_dev>);
static_assert(sizeof(search_dev::ip) == 4 && sizeof(search_dev::model) == 41);
static_assert(sizeof(search_dev::mac) == 6 && sizeof(search_dev::resolved_mac) == 6);
static_assert(sizeof(search_dev::host) == 4 && sizeof(search_dev::serial) == 17);
static_assert(sizeof(search_dev::aux_text) == 33 && sizeof(search_dev::netmask) == 4);
static_assert(sizeof(search_dev::gateway) == 4 && sizeof(search_dev::dns1) == 4);
static_assert(sizeof(search_dev::dns2) == 4 && sizeof(search_dev::svrflag) == 1);
static_assert(sizeof(search_dev::ipflag) == 4 && sizeof(search_dev::configPort) == 2);
static_assert(sizeof(search_dev::name) == 81 && sizeof(search_dev::location) == 257);
static_assert(offsetof(search_dev, model) < offsetof(search_dev, mac) &&
              offsetof(search_dev, dns2) < offsetof(search_dev, svrflag) &&
              offsetof(search_dev, configPort) < offsetof(search_dev, name) &&
              offsetof(search_dev, name) < offsetof(search_dev, location));
static_assert(sizeof(search_dev) == 480);

} // namespace swl
