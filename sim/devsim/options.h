// The command line of vorn-devsim and the device state it describes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device_state.h"
#include "tls_context.h"

namespace devsim {

struct options {
    std::string ip;
    uint16_t port = 443;
    uint16_t disc_port = 50000;
    cert_files cert, untrusted, wrongname;
    // 0: TLS 1.2 or later; else the one version an old firmware serves
    // (TLS1_VERSION, TLS1_1_VERSION or TLS1_2_VERSION), at security level 0.
    int tls_legacy = 0;
    std::string mac;
    std::string model = "SW-100", name = "devsim", location, serial = "SN0000";
    std::string user = "admin", password = "admin";
    std::string netmask; // empty: the netmask of the interface holding ip, else 255.255.255.0
    std::string gateway = "0.0.0.0";
    std::string control, record_dir, config_file;
    std::vector<std::string> faults;
    uint64_t log_size = 4096;
    unsigned workers = 4;
};

// false with a message for a bad or incomplete command line.
bool parse_options(int argc, char** argv, options& out, std::string* error);
std::string usage_text();

// The device as it starts: identity, network, one account, configuration.
bool initial_state(const options& opt, device_state& st, std::string* error);

// The netmask of the local interface that holds this address, if one does.
std::optional<uint32_t> interface_netmask(uint32_t ip);

// "02:5e:00:00:01:0b", "02-5E-...", or 12 hex digits.
bool parse_mac(const std::string& text, std::array<uint8_t, 6>& mac);

} // namespace devsim
