#include "platform/udp_socket.h"

#include <utility>

#include "platform/common/system_calls.h"

namespace swl {

// One owner for each socket: a move leaves no_socket behind, so only the
// last holder closes it.

udp_socket::~udp_socket() {
    close_socket(fd_);
}

udp_socket::udp_socket(udp_socket&& other) noexcept : fd_(std::exchange(other.fd_, no_socket)) {}

udp_socket& udp_socket::operator=(udp_socket&& other) noexcept {
    if (this != &other) {
        close_socket(fd_);
        fd_ = std::exchange(other.fd_, no_socket);
    }
    return *this;
}

} // namespace swl
