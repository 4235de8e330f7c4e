/*
 * Thins libcurl's progress calls to at most one text line per second of transfer time, through
 * early returns that all let the transfer continue.
 */
#include "transport/upload_progress.h"

#include <cstdio>

#include "host/process_slots.h"

namespace swl {

int upload_progress(void* clock, curl_off_t /*download_total*/, curl_off_t /*download_now*/,
                    curl_off_t upload_total, curl_off_t upload_now) {
    auto& c = *static_cast<progress_clock*>(clock);
    const char* peer = nullptr;
    double now = 0.0;
    if (curl_easy_getinfo(c.handle, CURLINFO_PRIMARY_IP, &peer) != CURLE_OK || peer == nullptr)
        peer = "";
    if (curl_easy_getinfo(c.handle, CURLINFO_TOTAL_TIME, &now) != CURLE_OK)
        return 0;
    if (now - c.last < 1.0)
        return 0;
    // Stored before the total is checked, so a call with an unknown total also uses up its second.
    c.last = now;
    if (upload_total <= 0)
        return 0;

    // Multiplying first keeps the fraction: 1480 of 5920 bytes gives 148000 / 5920 = 25.
    const long long percent = (long long)upload_now * 100 / (long long)upload_total;
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%d %s", int(percent), peer);
    if (length <= 0 || size_t(length) >= sizeof line)
        return 0;
    if (progress_sink_fn sink = progress_sink.load())
        sink(line, size_t(length), c.upload);
    return 0;
}

} // namespace swl
