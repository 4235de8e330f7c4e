// Hostile broadcast answers: the decoder must stay inside the datagram, drop
// or accept whole, keep every text terminated; the record text it leads to
// must fit its buffer uncut and read back to the same texts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/format_search_dev.h"
#include "discovery/search_answer.h"

namespace {

using swl::search_dev;

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

template <size_t N> std::string bounded(const char (&field)[N]) {
    return std::string(field, strnlen(field, N - 1));
}

// Splits a VORN_DEV text into its elements' values, joining CDATA sections;
// false when the text is not the flat element list the host expects.
bool read_elements(std::string_view t, std::vector<std::pair<std::string, std::string>>* out) {
    constexpr std::string_view open = "<![CDATA[", close = "]]>";
    if (!t.starts_with("<VORN_DEV>") || !t.ends_with("</VORN_DEV>"))
        return false;
    t = t.substr(10, t.size() - 10 - 11);
    while (!t.empty()) {
        if (t[0] != '<')
            return false;
        const size_t gt = t.find('>');
        if (gt == std::string_view::npos)
            return false;
        const std::string name(t.substr(1, gt - 1));
        t.remove_prefix(gt + 1);
        const std::string end = "</" + name + ">";
        std::string value;
        if (t.starts_with(open)) {
            while (t.starts_with(open)) {
                t.remove_prefix(open.size());
                const size_t c = t.find(close);
                if (c == std::string_view::npos)
                    return false;
                value += t.substr(0, c);
                t.remove_prefix(c + close.size());
            }
        } else {
            const size_t lt = t.find('<');
            if (lt == std::string_view::npos)
                return false;
            value = t.substr(0, lt);
            t.remove_prefix(lt);
        }
        if (!t.starts_with(end))
            return false;
        t.remove_prefix(end.size());
        out->emplace_back(name, value);
    }
    return true;
}

void check_text_of(const search_dev& dev) {
    // Guard bytes after the buffer catch any write past its capacity.
    std::vector<char> buf(swl::search_dev_text_size + 16, '\x7F');
    size_t len = 0;
    require(swl::format_search_dev(dev, buf.data(), swl::search_dev_text_size, &len) == 0,
            "a record did not fit its buffer");
    require(len < swl::search_dev_text_size && buf[len] == '\0' && strlen(buf.data()) == len,
            "length disagrees with the text");
    for (size_t i = swl::search_dev_text_size; i < buf.size(); ++i)
        require(buf[i] == '\x7F', "wrote past the buffer");

    std::vector<std::pair<std::string, std::string>> elems;
    require(read_elements(std::string_view(buf.data(), len), &elems), "text is not a flat record");
    static const char* const names[] = {
        "ip",   "model", "mac",     "host",   "serial", "status",   "netmask", "gateway",
        "dns1", "dns2",  "svrflag", "ipflag", "name",   "location", "Version", "configPort"};
    require(elems.size() == 16, "wrong number of elements");
    for (size_t i = 0; i < 16; ++i)
        require(elems[i].first == names[i], "element out of order");
    require(elems[1].second == bounded(dev.model), "model does not read back");
    require(elems[4].second == bounded(dev.serial), "serial does not read back");
    require(elems[12].second == bounded(dev.name), "name does not read back");
    require(elems[13].second == bounded(dev.location), "location does not read back");
}

void check_answer(const std::vector<uint8_t>& datagram) {
    search_dev dev;
    std::memset(&dev, 0xA5, sizeof dev);
    const int rc = swl::decode_search_answer(datagram.data(), datagram.size(), &dev);
    if (rc != 0) {
        const search_dev zero{};
        require(rc == -1 && std::memcmp(&dev, &zero, sizeof dev) == 0,
                "a dropped answer left fields");
        return;
    }
    require(dev.model[40] == 0 && dev.serial[16] == 0 && dev.aux_text[32] == 0 &&
                dev.name[80] == 0 && dev.location[256] == 0,
            "a decoded text lost its terminator");
    const uint8_t resolved[6] = {1, 2, 3, 4, 5, 6};
    swl::finish_search_answer(&dev, 0x0701A8C0, 0x0101A8C0, resolved);
    check_text_of(dev);
}

void put_le32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as a whole datagram, in an exact-size copy so that reading
    // one byte past it is caught.
    check_answer(std::vector<uint8_t>(data, data + size));

    // The bytes as the fields of a well-framed answer, which reaches the
    // field rules far more often than framing found by chance.
    std::vector<uint8_t> framed;
    const uint32_t fields = uint32_t(size), padded = (fields + 3) & ~3u;
    put_le32(framed, 0x564F524E);
    put_le32(framed, 8 + padded);
    put_le32(framed, 0x01010800);
    put_le32(framed, fields);
    framed.insert(framed.end(), data, data + size);
    framed.resize(16 + padded, 0);
    check_answer(framed);

    // The bytes as a script of known fields: a tag choice, a length near the
    // field rules' limits and that many payload bytes, so the length rules
    // and repeated tags are met within seconds.
    static const uint32_t known[] = {0x01000000, 0x01000010, 0x01000011, 0x01000012, 0x01000013,
                                     0x01001013, 0x01002013, 0x01000031, 0x01000032, 0x01000033,
                                     0x01000034, 0x01000036, 0x00100036, 0x01000037, 0x01000038,
                                     0x01000039, 0x0100003A, 0x0100003B};
    std::vector<uint8_t> script;
    for (size_t at = 0; at + 2 <= size;) {
        const uint32_t tag = known[data[at] % std::size(known)];
        const uint32_t want = data[at + 1] + (data[at] & 0x80 ? 200u : 0u);
        at += 2;
        const uint32_t n = uint32_t(std::min<size_t>(want, size - at));
        put_le32(script, tag);
        put_le32(script, n);
        script.insert(script.end(), data + at, data + at + n);
        script.resize((script.size() + 3) & ~size_t(3), 0);
        at += n;
    }
    std::vector<uint8_t> scripted;
    put_le32(scripted, 0x564F524E);
    put_le32(scripted, uint32_t(8 + script.size()));
    put_le32(scripted, 0x01010800);
    put_le32(scripted, uint32_t(script.size()));
    scripted.insert(scripted.end(), script.begin(), script.end());
    check_answer(scripted);

    // Whatever bytes a record holds, even unterminated texts, format whole.
    if (size >= sizeof(search_dev)) {
        search_dev raw;
        std::memcpy(&raw, data, sizeof raw);
        check_text_of(raw);
    }
    return 0;
}
