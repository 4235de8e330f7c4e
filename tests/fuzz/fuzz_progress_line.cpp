// Hostile texts at the firmware progress sink (every reply body reaches it):
// the line reader must agree with the C library's "%d %s" reading wherever
// that reading is defined, and only a line naming the upload's own
// registered device may become a record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "ops/fw_device_registry.h"
#include "ops/fw_progress_sink.h"

namespace {

constexpr const char* own_device = "10.0.0.5";

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

bool blank(char c) {
    return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0';
}

// True when the number that "%d" would read has at most 9 digits, so that
// sscanf's reading of it is defined.
bool number_is_small(const char* s) {
    while (blank(*s))
        ++s;
    if (*s == '+' || *s == '-')
        ++s;
    size_t digits = 0;
    while (*s >= '0' && *s <= '9')
        ++s, ++digits;
    return digits <= 9;
}

bool registry_ready() {
    if (!swl::fw_device_registry_create())
        return false;
    swl::fw_device record{};
    std::memcpy(record.address, own_device, std::strlen(own_device));
    std::memcpy(record.mac, "0A0B0C0D0E0F", 12);
    std::lock_guard<std::mutex> hold(swl::fw_device_lock);
    return swl::tree_insert(swl::fw_device_tree.load(), &record) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = registry_ready();
    require(ready, "registry");
    // The sink reads its text up to the terminator that every body carries.
    const std::string text(reinterpret_cast<const char*>(data), size);

    int percent = 0;
    std::string address;
    const bool parsed = swl::parse_progress_line(text.c_str(), percent, address);
    if (parsed)
        require(!address.empty() && address.size() <= 15 &&
                    address.find_first_of(" \t\n\v\f\r") == std::string::npos &&
                    text.find(address) != std::string::npos,
                "address token");

    if (number_is_small(text.c_str())) {
        int want_percent = 0;
        char token[17] = {};
        const bool want = std::sscanf(text.c_str(), "%d %16s", &want_percent, token) == 2 &&
                          std::strlen(token) <= 15;
        require(parsed == want, "differs from the \"%d %s\" reading");
        if (want)
            require(percent == want_percent && address == token, "differs in a field");
    }

    std::string record;
    const bool made = swl::fw_progress_record(text.c_str(), own_device, record);
    require(made == (parsed && address == own_device), "record only for the own device's line");
    if (made)
        require(record == swl::format_fw_xml("0A0B0C0D0E0F", percent), "record text");
    std::string none;
    require(!swl::fw_progress_record(text.c_str(), nullptr, none), "a reply of no upload");
    return 0;
}
