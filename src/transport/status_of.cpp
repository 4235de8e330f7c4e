#include "status.h"
#include "transport/curl_handle.h"

namespace swl {

int status_of(CURLcode rc) {
    switch (rc) {
    case CURLE_OK:
    case CURLE_RECV_ERROR: // the device may break the connection once it has answered
        return st_ok;
    case CURLE_COULDNT_CONNECT:
        return st_no_connection;
    case CURLE_OPERATION_TIMEDOUT:
        return st_timeout;
    default:
        return st_fail;
    }
}

} // namespace swl
