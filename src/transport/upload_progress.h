// libcurl's transfer-progress function for a streamed upload: one progress
// line a second to progress_sink.
#pragma once

#include <curl/curl.h>

namespace swl {

// One upload's clock: the transfer time of the last line, the handle the
// peer address and the elapsed time are read from, and the host text the
// upload was started for (handed to progress_sink with each line).
struct progress_clock {
    double last = 0.0;
    CURL* handle = nullptr;
    const char* upload = nullptr;
};

// When a second of transfer time has passed since the last line (so never in
// the first second) and the upload total is known: "%d %s" with the percent
// of body bytes sent and the peer's numeric address, to progress_sink.
// Always 0: it never stops a transfer.
int upload_progress(void* clock, curl_off_t download_total, curl_off_t download_now,
                    curl_off_t upload_total, curl_off_t upload_now);

} // namespace swl
