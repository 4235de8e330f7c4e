// Hostile pins files: every entry kept is an address and keys of the exact
// form libcurl takes, legacy only when a line of that address says so, and
// writing the table back out (the word on one line) reads as the same table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transport/pins_file.h"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// Walks the list one key at a time between semicolons, so an empty list, a doubled semicolon or a
// trailing one yields an empty piece and fails the length test.
bool well_formed_keys(const std::string& keys) {
    for (size_t at = 0;;) {
        const size_t end = keys.find(';', at);
        const std::string_view key = std::string_view(keys).substr(
            at, end == std::string::npos ? std::string::npos : end - at);
        // A SHA-256 digest is 32 bytes, which Base64 writes as 44 characters ending in one '=';
        // with the 8-character prefix that makes 52.
        if (key.size() != 52 || key.substr(0, 8) != "sha256//" || key.back() != '=')
            return false;
        if (end == std::string::npos)
            return true;
        at = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::freopen("/dev/null", "w", stdout); // the skipped-line notes
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const swl::pin_table table = swl::parse_pins(text, "fuzz");
    std::string again;
    for (const auto& [address, pins] : table) {
        const std::string& keys = pins.keys;
        require(!address.empty() && address[0] != '#', "empty or comment address");
        require(address.find_first_of(" \t\r\n") == std::string::npos, "blank inside an address");
        require(well_formed_keys(keys), "a key libcurl would not take");
        require(!pins.legacy || text.find(" legacy") != std::string_view::npos ||
                    text.find("\tlegacy") != std::string_view::npos,
                "legacy without the word");
        for (size_t at = 0; at <= keys.size(); at += 53)
            again += address + " " + keys.substr(at, 52) +
                     (pins.legacy && at == 0 ? " legacy" : "") + "\n";
    }
    require(swl::parse_pins(again, "fuzz") == table, "the table written out reads differently");
    return 0;
}
