// Hostile information texts: the parser reads only the bytes it is given and
// must agree field for field with the bounded scanf reading of the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "discovery/parse_unicast_search_dev.h"

namespace {

using swl::search_dev;

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// Stores a bounded scan's result: a value that filled the whole width was
// longer than its room, so the field is left empty.
void keep(char* field, const char* value, size_t room, bool strip) {
    if (strlen(value) >= room)
        return;
    if (strip)
        while (*value && std::strchr(" \t\n\v\f\r", *value))
            ++value;
    std::strcpy(field, value);
}

// The reference: the same reading written with the C library's scanner on a
// terminated copy.
void reference(search_dev* dev, const char* s) {
    char tmp[300];
    if (std::sscanf(s, "Model %40s", tmp) == 1)
        keep(dev->model, tmp, 40, false);
    if (const char* p = std::strstr(s, "\nName"); p && std::sscanf(p, "\nName%35[^\n]", tmp) == 1)
        keep(dev->name, tmp, 35, true);
    if (const char* p = std::strstr(s, "\nLocation");
        p && std::sscanf(p, "\nLocation%256[^\n]", tmp) == 1)
        keep(dev->location, tmp, 256, true);
    if (const char* p = std::strstr(s, "\nFull SerNo.");
        p && std::sscanf(p, "\nFull SerNo. %16s", tmp) == 1)
        keep(dev->serial, tmp, 16, false);
    char mac[32] = {};
    for (const char* key : {"\nMAC Address", "\nMAC0 Address"}) {
        const std::string fmt = std::string(key) + "%32[^\n]";
        if (const char* p = std::strstr(s, key); p && std::sscanf(p, fmt.c_str(), tmp) == 1) {
            if (strlen(tmp) >= 32)
                mac[0] = '\0';
            else
                keep(mac, tmp, 32, true);
        }
    }
    uint8_t* m = dev->mac;
    if (std::strchr(mac, '-'))
        std::sscanf(mac, "%hhx-%hhx-%hhx-%hhx-%hhx-%hhx", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
    else if (std::strchr(mac, ':'))
        std::sscanf(mac, "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size, unterminated copy: the parser may not look past it.
    std::vector<char> copy(data, data + size);
    const char* text = size ? copy.data() : "";
    search_dev dev{};
    const int rc = swl::parse_unicast_search_dev(&dev, text, size);
    const std::string terminated(text, strnlen(text, size));
    require(rc == (terminated.empty() ? -1 : 0), "wrong result");

    search_dev want{};
    if (!terminated.empty())
        reference(&want, terminated.c_str());
    require(std::memcmp(&dev, &want, sizeof dev) == 0, "differs from the bounded scanf reading");
    return 0;
}
