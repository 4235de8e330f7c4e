// Status codes returned by every operation of the library. 0 is success; the
// device's own results pass through unchanged where an operation says so
// (-128..127), account results map to -2048 - v and full-import results to
// -1024 - s. These are the only negative codes the library makes itself.
#pragma once

namespace swl {

enum status : int {
    st_ok = 0,                 // success; also a device result of 0
    st_fail = -1,              // general failure: unlisted libcurl error, undecodable
                               // reply, registry insert failed, missing callback,
                               // sockets layer down, send/wait failure in discovery
    st_login_refused = -4,     // the device refused the login (device value -1)
    st_bad_body = -10,         // body is not a message, or shorter than its reply
                               // element says; handshake reply without session id
    st_long_body = -11,        // body longer than its reply element says
    st_session_mismatch = -21, // reply does not carry the request's session id
    st_wrong_reply = -30,      // reply container is not of the request's kind
    st_bad_session_len = -31,  // handshake session-id element not 16 bytes long
    st_empty_body = -32,       // the response body is empty
    st_no_request = -40,       // no request element / message cannot be built;
                               // a file missing, not openable or not creatable
    st_too_large = -41,        // a size limit is exceeded
    st_timeout = -50,          // the transfer exceeded its timeout
    st_no_connection = -51,    // no connection to the device could be made
    st_text_too_long = -70,    // an account text is longer than 16 characters
    st_bad_attr1 = -80,        // account attribute 1 is neither 1 nor 2
    st_bad_attr2 = -81,        // account attribute 2 is neither 1 nor 2
};

// Account commands: a positive device result v becomes -2048 - v.
constexpr int account_status(int v) {
    return v > 0 ? -2048 - v : v;
}
// Full configuration import: a positive device result s becomes -1024 - s.
constexpr int import_status(int s) {
    return s > 0 ? -1024 - s : s;
}

} // namespace swl
