#include "transport/upload_progress.h"

#include <algorithm>
#include <cstdio>

#include "host/process_slots.h"
#include "platform/socket_send_queue.h"

namespace swl {

int note_upload_socket(void* clock, curl_socket_t socket, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN)
        static_cast<progress_clock*>(clock)->socket = socket;
    return CURL_SOCKOPT_OK;
}

int upload_progress(void* clock, curl_off_t /*download_total*/, curl_off_t /*download_now*/,
                    curl_off_t upload_total, curl_off_t upload_now) {
    auto& c = *static_cast<progress_clock*>(clock);
    const char* peer = nullptr;
    double now = 0.0;
    if (curl_easy_getinfo(c.handle, CURLINFO_PRIMARY_IP, &peer) != CURLE_OK || peer == nullptr)
        peer = "";
    if (curl_easy_getinfo(c.handle, CURLINFO_TOTAL_TIME, &now) != CURLE_OK)
        return 0;
    if (upload_total <= 0) {
        if (now - c.last >= 1.0)
            c.last = now;
        return 0;
    }

    // What the device has taken in: the bytes written, less those the
    // connection still holds (on a slow link the send buffer alone can hold
    // seconds of the upload). Counted in the body's bytes; TLS framing makes
    // the queue a little larger, so the percent errs low.
    long long taken = (long long)upload_now;
    if (c.socket != CURL_SOCKET_BAD) {
        const long long queued = socket_send_queue(socket_handle(c.socket));
        if (queued > 0)
            taken = std::max(0LL, taken - queued);
    }
    // The moment the device holds the whole body gets its line at once
    // (after the first second), so the upload's end is never left unsaid
    // when the reply follows within the second.
    const bool whole_now = taken >= (long long)upload_total && !c.whole;
    if (now - c.last < 1.0 && !(whole_now && now >= 1.0))
        return 0;
    c.last = now;
    c.whole = c.whole || whole_now;

    const long long percent = taken * 100 / (long long)upload_total;
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%d %s", int(percent), peer);
    if (length <= 0 || size_t(length) >= sizeof line)
        return 0;
    if (progress_sink_fn sink = progress_sink.load())
        sink(line, size_t(length), c.upload);
    return 0;
}

} // namespace swl
