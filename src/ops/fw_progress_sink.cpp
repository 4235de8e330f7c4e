/*
 * Filters the texts an upload reports and turns a progress line into an XML record for the host.
 * The sink asks fw_progress_record, which parses the line, compares its address with the upload's,
 * finds the MAC in the shared registry and formats the record; a failure at any step drops the
 * text silently. The registry lock covers the lookup alone and is free again before the host is
 * called.
 */
#include "ops/fw_progress_sink.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/deliver_to_host.h"
#include "ops/fw_device_registry.h"

namespace swl {

namespace {

constexpr size_t fw_xml_size = 1024;

bool is_blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool parse_progress_line(const char* text, int& percent, std::string& address) {
    if (text == nullptr)
        return false;
    const char* p = text;
    while (is_blank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    long long value = 0;
    // Past INT_MAX further digits are consumed but not added, so value stays below 2.2e10 and the
    // address still starts after the whole number.
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        if (value <= INT_MAX)
            value = value * 10 + (*p - '0'); // clamped below, never wraps
    if (value > INT_MAX)
        value = INT_MAX;
    while (is_blank(*p))
        ++p;
    const char* start = p;
    while (*p != '\0' && !is_blank(*p))
        ++p;
    const size_t length = size_t(p - start);
    // Fifteen characters plus a zero fill fw_device::address; the memcpy in fw_progress_record
    // relies on this bound.
    if (length == 0 || length > 15)
        return false;
    percent = int(negative ? -value : value);
    address.assign(start, length);
    return true;
}

std::string format_fw_xml(const char* mac, int percent) {
    char record[fw_xml_size];
    const int n = std::snprintf(record, sizeof record,
                                "<FW_XML><mac>%s</mac><status>%d</status><progress>%d</progress>"
                                "<descr>%s</descr></FW_XML>",
                                mac, 0, percent, percent >= 100 ? "Saving" : "Uploading");
    if (n <= 0)
        return std::string();
    // snprintf returns the length it wanted, which can exceed the buffer; a cut record is then
    // 1023 bytes long.
    return std::string(record, size_t(n) < sizeof record ? size_t(n) : sizeof record - 1);
}

bool fw_progress_record(const char* text, const char* upload, std::string& record) {
    int percent = 0;
    std::string address;
    if (upload == nullptr || !parse_progress_line(text, percent, address) || address != upload)
        return false;

    // Zeroed first, so the address key ends in a zero byte whatever its length.
    fw_device entry{};
    std::memcpy(entry.address, address.data(), address.size());
    {
        std::lock_guard<std::mutex> hold(fw_device_lock);
        if (tree_find(fw_device_tree.load(), &entry) != 0)
            return false;
    }
    entry.mac[sizeof entry.mac - 1] = '\0';
    record = format_fw_xml(entry.mac, percent);
    return !record.empty();
}

void fw_progress_sink(const char* text, size_t /*length*/, const char* upload) noexcept {
    // Called from inside libcurl: nothing may unwind through its C frames, so a
    // record that cannot be made (out of memory) is dropped like a failed delivery.
    try {
        std::string record;
        if (!fw_progress_record(text, upload, record))
            return;
        deliver_to_host(host_callback::firmware_progress,
                        reinterpret_cast<const uint8_t*>(record.data()), int32_t(record.size()));
    } catch (...) {
    }
}

} // namespace swl
