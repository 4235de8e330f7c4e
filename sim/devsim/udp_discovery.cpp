/*
 * Receives datagrams on one socket, records each of them and answers the discovery probes meant
 * for the device. The order of calls is bind, which opens the socket, then start, which runs loop
 * on a thread, then stop, which ends that thread before the socket is closed. serve_one takes one
 * datagram from receipt to reply on that thread, so a delayed reply holds up the datagrams behind
 * it. The device state is locked only while the answer is built.
 */
#include "udp_discovery.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "discovery_answer.h"
#include "json.h"

namespace devsim {

udp_discovery::~udp_discovery() {
    stop();
}

bool udp_discovery::bind(uint16_t port, uint32_t own_ip, std::string* error) {
    own_ip_ = own_ip;
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Has the kernel attach the destination address to each datagram; a socket bound to INADDR_ANY
    // would not otherwise tell serve_one where a probe was sent.
    setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        *error = "cannot bind discovery port " + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    return threads_.open(error);
}

void udp_discovery::start() {
    threads_.start([this] { loop(); });
}

// The thread must be gone before the close, or it could poll a descriptor number already reused
// for something else. Setting -1 lets the destructor call this again without a second close.
void udp_discovery::stop() {
    threads_.stop();
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

// Any event is taken by a non-blocking receive, which also clears a pending
// socket error so that it cannot keep poll returning.
void udp_discovery::loop() {
    while (!ctx_.stop.raised())
        if (threads_.wait_readable(fd_, -1))
            serve_one();
}

void udp_discovery::serve_one() {
    uint8_t buf[datagram_max];
    sockaddr_in src{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_name = &src;
    msg.msg_namelen = sizeof src;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd_, &msg, MSG_DONTWAIT);
    if (n < 0)
        return;
    in_addr dst{};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
            dst = reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_addr;

    request_record rec;
    rec.transport = "udp";
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &src.sin_addr, ip, sizeof ip);
    rec.peer = std::string(ip) + ":" + std::to_string(ntohs(src.sin_port));
    rec.raw.assign(buf, buf + n);
    rec.raw_length = size_t(n);
    rec.raw_sha256 = sha256_hex(buf, size_t(n));
    rec.tree_json = message_tree_json(buf, size_t(n));
    rec.kind = is_probe(buf, size_t(n)) ? command_kind::discovery : command_kind::malformed;
    if ((msg.msg_flags & MSG_TRUNC) != 0)
        rec.note = "datagram longer than " + std::to_string(datagram_max) + " bytes";

    uint32_t to = ntohl(dst.s_addr);
    if (to != INADDR_BROADCAST && to != own_ip_) {
        rec.note = "sent to another address";
        ctx_.records.add(std::move(rec));
        return;
    }
    if (rec.kind != command_kind::discovery) {
        ctx_.records.add(std::move(rec));
        return;
    }
    // Faults are asked for only here, after a malformed or misaddressed datagram has already
    // returned.
    std::vector<fault> faults = ctx_.faults.take(command_kind::discovery);
    std::optional<reply_plan> plan;
    {
        std::lock_guard lock(ctx_.state_mutex);
        plan = discovery_answer(buf, size_t(n), ctx_.state, faults);
    }
    for (const auto& f : faults)
        rec.faults.push_back(f.written);
    rec.answered = plan && !plan->silent;
    rec.reply_length = plan ? plan->body.size() : 0;
    // Recorded before the delay and the send, so answered tells what was planned, not that sendmsg
    // succeeded.
    ctx_.records.add(std::move(rec));
    if (!plan || plan->silent)
        return;
    if (plan->delay_ms > 0 && !ctx_.stop.sleep_for(plan->delay_ms))
        return;

    // Answer from the device's own address whatever the probe was sent to.
    iovec out{plan->body.data(), plan->body.size()};
    alignas(cmsghdr) char out_control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr reply{};
    reply.msg_name = &src;
    reply.msg_namelen = sizeof src;
    reply.msg_iov = &out;
    reply.msg_iovlen = 1;
    reply.msg_control = out_control;
    reply.msg_controllen = sizeof out_control;
    cmsghdr* c = CMSG_FIRSTHDR(&reply);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    // On 64-bit Linux this is 28, a 16-byte header and 12 bytes of data, while CMSG_SPACE pads the
    // buffer to 32.
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(own_ip_);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    sendmsg(fd_, &reply, 0);
}

} // namespace devsim
