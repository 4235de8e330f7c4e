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
    // The upload's connection, noted by note_upload_socket as libcurl makes it.
    curl_socket_t socket = CURL_SOCKET_BAD;
    // The line saying the peer holds the whole body has gone.
    bool whole = false;
};

// libcurl's socket-option function for a streamed upload: notes the new
// socket in the clock (its CURLOPT_SOCKOPTDATA) and sets nothing.
int note_upload_socket(void* clock, curl_socket_t socket, curlsocktype purpose);

// When a second of transfer time has passed since the last line (so never in
// the first second) and the upload total is known: "%d %s" with the percent
// of body bytes the peer has taken in (those sent, less what the connection
// still holds where the platform tells it) and the peer's numeric address,
// to progress_sink; and, past the first second, at once when the peer first
// holds the whole body.
// Always 0: it never stops a transfer.
int upload_progress(void* clock, curl_off_t download_total, curl_off_t download_now,
                    curl_off_t upload_total, curl_off_t upload_now);

} // namespace swl
