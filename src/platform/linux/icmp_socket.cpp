#include "platform/icmp_socket.h"

#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/last_error.h"

namespace swl {

socket_handle raw_icmp_open() {
    const socket_handle fd =
        ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (fd < 0) {
        set_last_error_from_errno();
        return no_socket;
    }
    // Echo replies only: errors and requests of other hosts never wake the sweep.
    icmp_filter filter{};
    filter.data = ~(1u << ICMP_ECHOREPLY);
    if (::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) != 0) {
        set_last_error_from_errno();
        ::close(fd);
        return no_socket;
    }
    return fd;
}

socket_handle datagram_icmp_open() {
    const socket_handle fd =
        ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_ICMP);
    if (fd < 0) {
        set_last_error_from_errno();
        return no_socket;
    }
    return fd;
}

bool icmp_open_refused(int error) {
    return error == EPERM || error == EACCES || error == EPROTONOSUPPORT;
}

uint32_t icmp_local_address(socket_handle fd) {
    sockaddr_in self{};
    socklen_t len = sizeof self;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0 ||
        self.sin_family != AF_INET)
        return 0;
    return self.sin_addr.s_addr;
}

icmp_permission icmp_permission_now() {
    icmp_permission p{static_cast<unsigned>(::getgid()), "?"};
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ping_group_range", "re")) {
        unsigned low = 0, high = 0;
        if (std::fscanf(f, "%u %u", &low, &high) == 2)
            std::snprintf(p.group_range, sizeof p.group_range, "%u %u", low, high);
        std::fclose(f);
    }
    return p;
}

int icmp_connect(socket_handle fd, uint32_t addr) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = addr;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        set_last_error_from_errno();
        return -1;
    }
    return 0;
}

long icmp_send(socket_handle fd, const uint8_t* data, size_t size, int) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0)
        set_last_error_from_errno();
    return static_cast<long>(sent);
}

long icmp_receive(socket_handle fd, uint8_t* buffer, size_t capacity, uint32_t* source) {
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const ssize_t got = ::recvfrom(fd, buffer, capacity, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &from_len);
    if (got < 0) {
        // A connected socket hears "unreachable" for its address as an
        // error of its own; that is no reply, not a broken socket.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == EHOSTUNREACH ||
            errno == ENETUNREACH || errno == EHOSTDOWN || errno == ECONNREFUSED)
            return 0;
        set_last_error_from_errno();
        return -1;
    }
    *source = from.sin_addr.s_addr;
    return static_cast<long>(got);
}

void icmp_close(socket_handle fd) {
    if (fd >= 0)
        ::close(fd);
}

bool icmp_out_of_descriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

wake_event::wake_event() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0)
        set_last_error_from_errno();
}

wake_event::~wake_event() {
    if (fd_ >= 0)
        ::close(fd_);
}

void wake_event::signal() {
    const uint64_t one = 1;
    if (fd_ >= 0)
        (void)!::write(fd_, &one, sizeof one);
}

void wake_event::drain() {
    uint64_t count = 0;
    if (fd_ >= 0)
        (void)!::read(fd_, &count, sizeof count);
}

int icmp_read_set::wait(int timeout_ms) {
    pollfd fds[socket_capacity + 1];
    for (size_t i = 0; i < count_; ++i)
        fds[i] = {entries_[i].fd, POLLIN, 0};
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    int left = timeout_ms < 0 ? 0 : timeout_ms;
    int n;
    while ((n = ::poll(fds, count_, left)) < 0 && errno == EINTR) {
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        left = rest.count() > 0 ? static_cast<int>(rest.count()) : 0;
    }
    if (n < 0) {
        set_last_error_from_errno();
        return -1;
    }
    int ready = 0;
    for (size_t i = 0; i < count_; ++i) {
        entries_[i].revents = fds[i].revents;
        if (i > 0 && fds[i].revents != 0)
            ++ready;
    }
    return ready;
}

} // namespace swl
