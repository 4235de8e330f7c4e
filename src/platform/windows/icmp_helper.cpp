#include "platform/windows/icmp_helper.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/last_error.h"

namespace swl {

namespace {

constexpr size_t icmp_header = 8;
constexpr size_t ip_header = 20;
constexpr size_t reply_room = sizeof(ICMP_ECHO_REPLY) + 2048 + 8;

std::atomic<size_t> live_states{0};

// One request's state. Its watcher thread waits for the request's end and
// writes the reply into `inner`, whose peer `outer` is the socket the sweep
// watches. The state is freed once its socket is closed and its request (if
// one was made) has ended, by whichever of the two comes last.
struct echo_state {
    SOCKET outer = INVALID_SOCKET;
    SOCKET inner = INVALID_SOCKET;
    uint32_t addr = 0;
    HANDLE icmp = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;  // the request's end
    HANDLE issued = nullptr; // the watcher has made the request (or failed to)
    DWORD wait_ms = 0;
    DWORD issue_error = 0; // written before `issued` is set
    bool sent = false;     // one request per socket, as the sweep sends them
    // Guarded by states_lock: the request is out and its watcher has not
    // seen its end yet; the socket was closed meanwhile.
    bool out = false;
    bool closed = false;
    uint8_t request[icmp_header + 1024] = {};
    size_t request_size = 0;
    alignas(8) unsigned char reply[reply_room] = {};

    echo_state() { ++live_states; }
    echo_state(const echo_state&) = delete;
    echo_state& operator=(const echo_state&) = delete;
    ~echo_state() {
        if (icmp != INVALID_HANDLE_VALUE)
            IcmpCloseHandle(icmp);
        if (event)
            CloseHandle(event);
        if (issued)
            CloseHandle(issued);
        if (inner != INVALID_SOCKET)
            closesocket(inner);
        if (outer != INVALID_SOCKET)
            closesocket(outer);
        --live_states;
    }
};

std::mutex states_lock;
std::map<socket_handle, std::unique_ptr<echo_state>> states;
// States whose socket closed while their request was still out: the system
// may write their reply buffer until the request ends, at its timeout at the
// latest, and the request's watcher then frees them.
std::vector<std::unique_ptr<echo_state>> retired;

// Sums big-endian 16-bit words, an odd last byte counting as a high half; the checksum field must
// still be zero. A sum of 0x1FFFE folds to 0xFFFF, giving 0.
uint16_t checksum(const uint8_t* bytes, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += uint32_t(bytes[i]) << 8 | bytes[i + 1];
    if (size % 2)
        sum += uint32_t(bytes[size - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// The reply as a raw socket shows it: IPv4 header from the replier, then an
// echo reply carrying the request's identifier and sequence number.
void write_reply(echo_state* s) {
    if (IcmpParseReplies(s->reply, sizeof s->reply) == 0)
        return;
    const auto* r = reinterpret_cast<const ICMP_ECHO_REPLY*>(s->reply);
    if (r->Status != IP_SUCCESS)
        return;
    const size_t data = std::min<size_t>(r->DataSize, 1024);
    uint8_t datagram[ip_header + icmp_header + 1024] = {};
    const size_t total = ip_header + icmp_header + data;
    datagram[0] = 0x45;
    datagram[2] = uint8_t(total >> 8);
    datagram[3] = uint8_t(total);
    datagram[8] = r->Options.Ttl ? r->Options.Ttl : 64;
    datagram[9] = IPPROTO_ICMP;
    std::memcpy(datagram + 12, &r->Address, 4);
    const uint16_t ip_sum = checksum(datagram, ip_header);
    datagram[10] = uint8_t(ip_sum >> 8);
    datagram[11] = uint8_t(ip_sum);
    uint8_t* icmp = datagram + ip_header;
    icmp[0] = 0; // echo reply
    std::memcpy(icmp + 4, s->request + 4, 4);
    std::memcpy(icmp + icmp_header, r->Data, data);
    const uint16_t sum = checksum(icmp, icmp_header + data);
    icmp[2] = uint8_t(sum >> 8);
    icmp[3] = uint8_t(sum);
    send(s->inner, reinterpret_cast<const char*>(datagram), int(total), 0);
}

// The request's watcher: makes the request and waits for its end (answered,
// timed out or failed) on this thread of its own, hands a reply to the
// socket, and frees the state when its socket was closed meanwhile. The
// wait is alertable, and queued calls run once more after the end, so that
// whatever the system runs on the requesting thread for the request is done
// before the state goes. It touches the state no more once `out` is cleared.
DWORD WINAPI watch_request(void* context) {
    auto* s = static_cast<echo_state*>(context);
    const DWORD rc = IcmpSendEcho2(s->icmp, s->event, nullptr, nullptr, s->addr,
                                   s->request + icmp_header, WORD(s->request_size - icmp_header),
                                   nullptr, s->reply, sizeof s->reply, s->wait_ms);
    const bool pending = rc == 0 && GetLastError() == ERROR_IO_PENDING;
    s->issue_error = rc == 0 && !pending ? GetLastError() : 0;
    const bool made = s->issue_error == 0;
    SetEvent(s->issued);
    if (pending) {
        while (WaitForSingleObjectEx(s->event, INFINITE, TRUE) != WAIT_OBJECT_0) {
        }
        SleepEx(0, TRUE);
    }
    if (made)
        write_reply(s);
    std::unique_ptr<echo_state> abandoned;
    std::lock_guard hold(states_lock);
    s->out = false;
    if (!s->closed)
        return 0;
    const auto it =
        std::find_if(retired.begin(), retired.end(),
                     [&](const std::unique_ptr<echo_state>& r) { return r.get() == s; });
    if (it != retired.end()) {
        abandoned = std::move(*it);
        retired.erase(it);
    }
    return 0;
}

echo_state* find(socket_handle fd) {
    const auto it = states.find(fd);
    return it == states.end() ? nullptr : it->second.get();
}

// Binding to port 0 lets the system pick the ports; getsockname reads them back so that each
// socket can connect to the other and take datagrams from it alone. On failure the caller must
// close outer.
bool pair_sockets(echo_state& s) {
    sockaddr_in a{}, b{};
    a.sin_family = b.sin_family = AF_INET;
    a.sin_addr.s_addr = b.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int la = sizeof a, lb = sizeof b;
    s.outer = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    s.inner = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s.outer == INVALID_SOCKET || s.inner == INVALID_SOCKET)
        return false;
    if (bind(s.outer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        bind(s.inner, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0 ||
        getsockname(s.outer, reinterpret_cast<sockaddr*>(&a), &la) != 0 ||
        getsockname(s.inner, reinterpret_cast<sockaddr*>(&b), &lb) != 0 ||
        connect(s.outer, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0 ||
        connect(s.inner, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return false;
    // Only outer is non-blocking: a read with nothing queued must return at once.
    u_long on = 1;
    ioctlsocket(s.outer, FIONBIO, &on);
    return true;
}

// The source address the routing table picks towards peer: a UDP socket's
// connect only looks the route up, it sends nothing.
uint32_t route_source(uint32_t peer) {
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = peer;
    sockaddr_in self{};
    int len = sizeof self;
    uint32_t source = 0;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&self), &len) == 0)
        source = self.sin_addr.s_addr;
    ::closesocket(s);
    return source;
}

socket_handle icmp_helper_open() {
    auto s = std::make_unique<echo_state>();
    if (!pair_sockets(*s)) {
        set_last_error(WSAGetLastError());
        return no_socket;
    }
    s->icmp = IcmpCreateFile();
    s->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s->issued = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (s->icmp == INVALID_HANDLE_VALUE || s->event == nullptr || s->issued == nullptr) {
        set_last_error(static_cast<int>(GetLastError()));
        return no_socket;
    }
    const socket_handle fd = static_cast<socket_handle>(s->outer);
    std::lock_guard hold(states_lock);
    states[fd] = std::move(s);
    return fd;
}

int icmp_helper_connect(socket_handle fd, uint32_t addr) {
    std::lock_guard hold(states_lock);
    echo_state* s = find(fd);
    if (!s) {
        set_last_error(WSAENOTSOCK);
        return -1;
    }
    // Nothing goes on the wire here, so an address without a route is not reported until the
    // request is sent.
    s->addr = addr;
    return 0;
}

// A helper's socket is a loopback one, so its own name says nothing of the
// route; the route to its peer does.
uint32_t icmp_helper_local_address(socket_handle fd) {
    uint32_t peer = 0;
    {
        std::lock_guard hold(states_lock);
        if (const echo_state* s = find(fd))
            peer = s->addr;
    }
    return peer ? route_source(peer) : 0;
}

long icmp_helper_send(socket_handle fd, const uint8_t* data, size_t size, int wait_ms) {
    std::lock_guard hold(states_lock);
    echo_state* s = find(fd);
    if (!s || size < icmp_header || size > sizeof s->request) {
        set_last_error(s ? WSAEMSGSIZE : WSAENOTSOCK);
        return -1;
    }
    if (s->sent) {
        set_last_error(WSAEINPROGRESS);
        return -1;
    }
    std::memcpy(s->request, data, size);
    s->request_size = size;
    // The system ends the request at the caller's wait, so a request whose
    // socket is closed first holds its handles no longer than that.
    s->wait_ms = DWORD(std::max(wait_ms, 1));
    const HANDLE watcher = CreateThread(nullptr, 0, &watch_request, s, 0, nullptr);
    if (watcher == nullptr) {
        set_last_error(static_cast<int>(GetLastError()));
        return -1;
    }
    CloseHandle(watcher);
    s->sent = true;
    s->out = true; // the watcher reads it under the lock, after the request's end
    WaitForSingleObject(s->issued, INFINITE);
    if (s->issue_error != 0) {
        set_last_error(static_cast<int>(s->issue_error));
        return -1;
    }
    return static_cast<long>(size);
}

long icmp_helper_receive(socket_handle fd, uint8_t* buffer, size_t capacity, uint32_t* source) {
    const int got = recv(static_cast<SOCKET>(fd), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
    if (got == SOCKET_ERROR) {
        const int code = WSAGetLastError();
        if (code == WSAEWOULDBLOCK)
            return 0;
        set_last_error(code);
        return -1;
    }
    // The sender is the replier the datagram's header names, not loopback.
    if (got >= int(ip_header))
        std::memcpy(source, buffer + 12, 4);
    return got;
}

// The socket goes at once; a request still out keeps the rest of the state
// until it ends (watch_request).
void icmp_helper_close(socket_handle fd) {
    std::unique_ptr<echo_state> s;
    std::lock_guard hold(states_lock);
    const auto it = states.find(fd);
    if (it == states.end())
        return;
    s = std::move(it->second);
    states.erase(it);
    if (!s->out)
        return; // freed here: no request, or its watcher is done with it
    s->closed = true;
    closesocket(s->outer);
    s->outer = INVALID_SOCKET;
    retired.push_back(std::move(s));
}

} // namespace

size_t icmp_helper_requests_for_test() {
    return live_states.load();
}

const icmp_ops icmp_helper_ops = {icmp_helper_open,    icmp_helper_connect,
                                  icmp_helper_send,    icmp_helper_receive,
                                  icmp_helper_local_address, icmp_helper_close};

} // namespace swl
