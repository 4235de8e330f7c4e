/*
 * Takes TLS connections from a listening socket, reads one HTTP request from each and sends the
 * reply that the command handlers plan. One thread accepts and queues connections, and worker
 * threads take them off the queue and carry each through handshake, head, body, record and reply.
 * The first body bytes decide the kind of request, which picks the faults and whether the body is
 * streamed or buffered. The queue and the set of connections in work share one mutex, while the
 * device state has its own, held just while a reply is worked out. Call bind before start; stop
 * ends the threads, then closes what is still queued.
 */
#include "http_server.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <strings.h>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include "command_handlers.h"
#include "command_kind.h"
#include "firmware_upload.h"
#include "json.h"

namespace devsim {
namespace {

using clock_type = std::chrono::steady_clock;

// One TLS connection; reads and writes whole buffers or fails.
class tls_stream {
  public:
    // Owns the SSL object but not the descriptor, which worker_loop closes after serve has
    // returned.
    tls_stream(SSL* ssl, int fd) : ssl_(ssl), fd_(fd) {}
    ~tls_stream() { SSL_free(ssl_); }
    bool handshake() { return SSL_accept(ssl_) == 1; }
    // May give fewer bytes than asked. End of stream, timeout and error all come back as -1, so
    // callers never see 0 from here. The cap of 1 MiB keeps the size within the int that SSL_read
    // takes.
    long read(uint8_t* dst, size_t n) {
        int got = SSL_read(ssl_, dst, int(std::min<size_t>(n, 1 << 20)));
        return got > 0 ? got : -1;
    }
    // An empty buffer succeeds without calling SSL_write, which matters for replies that have no
    // body.
    bool write_all(const uint8_t* p, size_t n) {
        while (n > 0) {
            int put = SSL_write(ssl_, p, int(std::min<size_t>(n, 1 << 20)));
            if (put <= 0)
                return false;
            p += put;
            n -= size_t(put);
        }
        return true;
    }
    bool write_all(const std::string& s) {
        return write_all(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }
    // Sends our closing alert without waiting for the peer's.
    void close_notify() { SSL_shutdown(ssl_); }
    int fd() const { return fd_; }

  private:
    SSL* ssl_;
    int fd_;
};

struct http_request {
    std::string method, path;
    uint64_t content_length = 0;
    bool chunked = false;
    bool expect_continue = false;
    std::vector<uint8_t> leftover; // body bytes that came with the headers
};

// The cast matters because tolower is undefined for negative values, which bytes above 0x7f would
// be where char is signed.
std::string lower(std::string s) {
    for (auto& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Strips spaces and tabs at both ends: for "  a b " b is 2 and e is 4, so three characters remain.
// Text of nothing but blanks gives an empty string.
std::string trim(std::string s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Reads and parses the request head; false when the connection gives none.
bool read_head(tls_stream& io, http_request& rq) {
    std::string head;
    uint8_t buf[4096];
    size_t end;
    // The whole head is searched again after each read, so a blank line split over two reads is
    // still found. The size is tested before reading, so the buffer can pass http_header_max by up
    // to one read of 4096 bytes.
    while ((end = head.find("\r\n\r\n")) == std::string::npos) {
        if (head.size() > http_header_max)
            return false;
        long got = io.read(buf, sizeof buf);
        if (got <= 0)
            return false;
        head.append(reinterpret_cast<char*>(buf), size_t(got));
    }
    // Body bytes must be saved before the resize below cuts them off; body_reader hands them out
    // first.
    rq.leftover.assign(head.begin() + long(end) + 4, head.end());
    head.resize(end);
    size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    // The path is what lies between the first and the last space. In "POST /a HTTP/1.1" these are
    // at 4 and 7, giving "/a". Without a space both are npos, and with just one they are equal, so
    // the test below refuses both cases.
    size_t sp1 = request_line.find(' '), sp2 = request_line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1)
        return false;
    rq.method = request_line.substr(0, sp1);
    rq.path = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    // A request line without headers has no line break left in head, so the loop below is skipped.
    size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
    while (at < head.size()) {
        size_t next = head.find("\r\n", at);
        if (next == std::string::npos)
            next = head.size();
        std::string line = head.substr(at, next - at);
        // After the last line this lands beyond head.size(), which ends the loop.
        at = next + 2;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = lower(trim(line.substr(0, colon))), value = trim(line.substr(colon + 1));
        if (name == "content-length")
            rq.content_length = std::strtoull(value.c_str(), nullptr, 10);
        else if (name == "transfer-encoding")
            rq.chunked = lower(value).find("chunked") != std::string::npos;
        else if (name == "expect")
            rq.expect_continue = lower(value) == "100-continue";
    }
    return true;
}

// The request body, from the bytes that came with the head and then the
// connection, optionally at a limited rate.
class body_reader {
  public:
    // Keeps a reference to the leftover bytes, so the request must outlive the reader and its
    // leftover must stay unchanged.
    body_reader(tls_stream& io, http_request& rq, stop_signal& stop)
        : io_(io), leftover_(rq.leftover), remaining_(rq.content_length), stop_(stop) {}

    // Clock and count start afresh, so bytes read earlier do not count against the rate. The
    // window is a quarter second's worth within limits: 1000000 bytes a second gives 250000, while
    // 40000 would give 10000 and is raised to 32768.
    void limit_rate(uint64_t bytes_per_second) {
        rate_ = bytes_per_second;
        started_ = clock_type::now();
        paced_ = 0;
        // A window of a fraction of a second's worth makes the sender feel the
        // pace soon; much smaller and TLS records no longer flow at the rate.
        int window = int(std::clamp<uint64_t>(bytes_per_second / 4, 32768, 1 << 20));
        setsockopt(io_.fd(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    }
    uint64_t remaining() const { return remaining_; }

    // Up to n bytes; 0 at the end of the body, -1 when the connection fails.
    long read(uint8_t* dst, size_t n) {
        if (remaining_ == 0)
            return 0;
        // Never asks for more than the announced length, as a read beyond it would wait for bytes
        // the client does not send.
        n = size_t(std::min<uint64_t>(n, remaining_));
        if (rate_ > 0 && !pace(n))
            return -1;
        long got;
        // The leftover bytes come before anything still in the connection, so the body keeps its
        // order. One call serves from one source, so it may return less than n even when more is
        // at hand.
        if (leftover_at_ < leftover_.size()) {
            got = long(std::min(n, leftover_.size() - leftover_at_));
            std::memcpy(dst, leftover_.data() + leftover_at_, size_t(got));
            leftover_at_ += size_t(got);
        } else {
            got = io_.read(dst, n);
            if (got <= 0)
                return -1;
        }
        remaining_ -= uint64_t(got);
        paced_ += uint64_t(got);
        return got;
    }
    // Fills exactly n bytes unless the body or the connection ends first.
    size_t read_full(uint8_t* dst, size_t n) {
        size_t have = 0;
        while (have < n) {
            long got = read(dst + have, n - have);
            if (got <= 0)
                break;
            have += size_t(got);
        }
        return have;
    }

  private:
    // Waits until the rate allows more bytes and shrinks n to one slice.
    bool pace(size_t& n) {
        // A slice is a twentieth of a second's worth, at least 1 byte so that rates below 20 still
        // move. At 100000 bytes a second it is 5000 bytes; once these are read, the next slice is
        // due 0.05 s after the start.
        n = std::min<size_t>(n, std::max<uint64_t>(1, rate_ / 20));
        double due = double(paced_) / double(rate_);
        double now = std::chrono::duration<double>(clock_type::now() - started_).count();
        // The cast drops the fraction of a millisecond, so one is added to avoid waking early. A
        // false result makes read return -1, which gives the body up when the server stops.
        if (due > now)
            return stop_.sleep_for(unsigned((due - now) * 1000) + 1);
        return !stop_.raised();
    }

    tls_stream& io_;
    const std::vector<uint8_t>& leftover_;
    size_t leftover_at_ = 0;
    uint64_t remaining_;
    uint64_t rate_ = 0;
    uint64_t paced_ = 0;
    clock_type::time_point started_{};
    stop_signal& stop_;
};

const char* status_text(int code) {
    switch (code) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The delay comes before the silent test, so a silent reply with a delay keeps the connection open
// that long. On every return the caller still closes the socket.
void send_reply(tls_stream& io, const reply_plan& plan, stop_signal& stop) {
    if (plan.delay_ms > 0 && !stop.sleep_for(plan.delay_ms))
        return;
    if (plan.silent)
        return;
    std::string head = "HTTP/1.1 " + std::to_string(plan.http_status) + " " +
                       status_text(plan.http_status) +
                       "\r\nContent-Type: application/octet-stream\r\n";
    // A dropped connection ends a body that has no length: the client only
    // learns that the reply is over when the connection breaks.
    if (!plan.abort_after)
        head += "Content-Length: " + std::to_string(plan.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!io.write_all(head) || !io.write_all(plan.body.data(), plan.body.size()))
        return;
    if (!plan.abort_after) {
        io.close_notify();
        return;
    }
    // Once the peer holds every byte, reset the connection instead of closing
    // it: the client sees its read fail right after the reply.
    for (int waited = 0; waited < 400; ++waited) {
        int unsent = 0;
        if (ioctl(io.fd(), SIOCOUTQ, &unsent) != 0 || unsent == 0)
            break;
        if (!stop.sleep_for(5))
            break;
    }
    // Lingering with a time of zero makes the later close in worker_loop send a reset and drop
    // unsent data, hence the wait above.
    linger reset{1, 0};
    setsockopt(io.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

std::string peer_text(const sockaddr_in& a) {
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

// Reads and discards what is left of a body; false when the connection broke.
bool drain(body_reader& body, uint64_t* counted) {
    uint8_t buf[65536];
    long got;
    while ((got = body.read(buf, sizeof buf)) > 0)
        *counted += uint64_t(got);
    return got == 0;
}

} // namespace

http_server::~http_server() {
    stop();
}

bool http_server::bind(const std::string& ip, uint16_t port, std::string* error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
        *error = "bad address " + ip;
        return false;
    }
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets a restarted device bind its port while old connections are still in TIME_WAIT.
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_fd_, 64) != 0) {
        *error =
            "cannot listen on " + ip + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    return threads_.open(error);
}

void http_server::start() {
    threads_.start([this] { accept_loop(); });
    for (unsigned i = 0; i < worker_count_; ++i)
        threads_.start([this] { worker_loop(); });
}

void http_server::stop() {
    // Workers wait on the queue or in a read on their connection, out of the
    // pipe's reach. Taking the lock after the signal is raised means no worker
    // is between its check and its wait when the notification goes out.
    threads_.stop([this] {
        {
            std::lock_guard lock(mutex_);
            // Shutdown wakes a worker blocked on its connection but leaves the descriptor to that
            // worker. Closing it here could free the number for reuse while the worker still holds
            // it.
            for (int fd : active_)
                shutdown(fd, SHUT_RDWR);
        }
        cv_.notify_all();
    });
    // The threads have ended by now, so the queue needs no lock. These clients get no reply.
    for (auto& p : pending_)
        close(p.first);
    pending_.clear();
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        listen_fd_ = -1;
    }
}

void http_server::accept_loop() {
    while (!ctx_.stop.raised()) {
        if (!threads_.wait_readable(listen_fd_, -1))
            continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(mutex_);
        // At most 64 connections wait; the next one is closed at once without a reply.
        if (pending_.size() >= 64) {
            close(fd); // beyond what the workers can take in any useful time
            continue;
        }
        pending_.emplace_back(fd, peer_text(peer));
        cv_.notify_one();
    }
}

void http_server::worker_loop() {
    while (true) {
        std::pair<int, std::string> job;
        {
            std::unique_lock lock(mutex_);
            // Stop is tested ahead of the queue, so jobs still waiting are left for stop() to
            // close.
            cv_.wait(lock, [this] { return ctx_.stop.raised() || !pending_.empty(); });
            if (ctx_.stop.raised())
                return;
            job = std::move(pending_.front());
            pending_.pop_front();
            // Done under the same lock as the pop, so stop() finds a connection either in the
            // queue or in this set.
            active_.insert(job.first);
        }
        serve(job.first, job.second);
        // Give large bodies back at once: hundreds of devices share the machine.
        malloc_trim(0);
        {
            // The descriptor must leave the set before it is closed. Otherwise its number could be
            // given to a new connection while still listed here, and stop() would shut down the
            // wrong one.
            std::lock_guard lock(mutex_);
            active_.erase(job.first);
        }
        close(job.first);
    }
}

void http_server::serve(int fd, const std::string& peer) {
    // A client gets a short while for its handshake and head, longer for the body.
    timeval tv{head_timeout_seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    SSL* ssl = tls_.new_connection();
    if (ssl == nullptr)
        return;
    tls_stream io(ssl, fd);
    SSL_set_fd(ssl, fd);
    // The error queue belongs to the thread, which goes on to serve other connections. Neither a
    // failed handshake nor an unreadable head leaves a record.
    if (!io.handshake()) {
        ERR_clear_error(); // a probe, or a client that refuses our certificate
        return;
    }
    http_request rq;
    if (!read_head(io, rq))
        return;
    // These timeouts limit each socket call, not the body as a whole, so a long upload goes on as
    // long as bytes keep coming.
    tv.tv_sec = io_timeout_seconds;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

    request_record rec;
    rec.transport = "https";
    rec.tls_version = SSL_get_version(ssl);
    rec.peer = peer;
    rec.method = rq.method;
    rec.path = rq.path;
    body_reader body(io, rq, ctx_.stop);

    // Runs at most once per request because it moves the record away. The record is added before
    // the reply is sent, so a client that has its reply can already find the record.
    auto finish = [&](reply_plan plan) {
        rec.answered = !plan.silent;
        rec.http_status = plan.http_status;
        rec.reply_length = plan.body.size();
        if (rec.faults.empty())
            rec.faults = plan.faults;
        ctx_.records.add(std::move(rec));
        send_reply(io, plan, ctx_.stop);
    };

    if (rq.chunked) {
        rec.kind = command_kind::malformed;
        rec.note = "chunked bodies are not served";
        reply_plan plan;
        plan.http_status = 411;
        finish(std::move(plan));
        return;
    }
    // A client that has already sent body bytes is not waiting for the interim reply. The fault is
    // asked for last, so its count goes down only when a 100 would otherwise be sent.
    if (rq.expect_continue && rq.leftover.empty() &&
        !ctx_.faults.take_connection(fault_type::no_continue))
        if (!io.write_all(std::string("HTTP/1.1 100 Continue\r\n\r\n")))
            return;

    // The first bytes tell the kind, which picks the faults and the reading.
    std::vector<uint8_t> start(size_t(std::min<uint64_t>(rq.content_length, command_header_size)));
    size_t have = body.read_full(start.data(), start.size());
    start.resize(have);
    bool command_path = rq.method == "POST" && rq.path == "/vorn_cmd/vorn_cmd";
    rec.kind = command_path ? kind_of_body(start.data(), start.size()) : command_kind::other;
    // Taken once per request, since each take lowers the counts. The same list then serves the
    // record, the reading rate and the reply.
    std::vector<fault> faults = ctx_.faults.take(rec.kind);
    for (const auto& f : faults)
        rec.faults.push_back(f.written);
    if (const fault* slow = find_fault(faults, fault_type::slow_read))
        body.limit_rate(uint64_t(slow->number()));

    // Firmware is handled ahead of the size limit below because it is hashed as it streams and
    // never held whole. The bytes read to find the kind must be fed first.
    if (rec.kind == command_kind::firmware) {
        firmware_stream fw;
        fw.feed(start.data(), start.size());
        std::vector<uint8_t> chunk(65536);
        long got;
        while ((got = body.read(chunk.data(), chunk.size())) > 0)
            fw.feed(chunk.data(), size_t(got));
        rec.raw = fw.prefix();
        rec.raw_length = fw.total();
        rec.tree_json = firmware_tree_json(fw);
        // A body cut short is recorded but gets no answer, and the device state stays as it was.
        if (got < 0) {
            rec.note = "body ended after " + std::to_string(fw.total()) + " of " +
                       std::to_string(rq.content_length) + " bytes";
            ctx_.records.add(std::move(rec));
            return;
        }
        reply_plan plan;
        {
            // The lock ends before finish, so a delayed or slow reply does not hold up other
            // requests.
            std::lock_guard lock(ctx_.state_mutex);
            plan = finish_firmware(fw, ctx_.state, faults);
        }
        finish(std::move(plan));
        return;
    }

    // A body of exactly 16777216 bytes is still buffered. Larger ones are read to the end before
    // the 413, since closing a socket with unread data can reset it and lose the reply.
    if (rq.content_length > buffered_body_max) {
        uint64_t counted = have;
        rec.raw = start;
        bool whole = drain(body, &counted);
        rec.raw_length = counted;
        rec.kind = command_kind::malformed;
        rec.note = "body of " + std::to_string(rq.content_length) +
                   " bytes is above what the device buffers";
        if (!whole) {
            ctx_.records.add(std::move(rec));
            return;
        }
        reply_plan plan;
        plan.http_status = 413;
        finish(std::move(plan));
        return;
    }

    // The bytes already read stay in front and the rest goes behind them: for a length of 100 with
    // 24 read, the next read asks for 76.
    std::vector<uint8_t> raw = std::move(start);
    raw.resize(size_t(rq.content_length));
    size_t got = body.read_full(raw.data() + have, raw.size() - have);
    raw.resize(have + got);
    // Length, hash and tree are taken here, before the bytes are moved into the record, so cut
    // bodies and other paths have them too.
    rec.raw_length = raw.size();
    rec.raw_sha256 = sha256_hex(raw.data(), raw.size());
    if (raw.size() >= 8 && std::memcmp(raw.data(), "vorn_cmd", 8) == 0)
        rec.tree_json = message_tree_json(raw.data() + 8, raw.size() - 8);
    if (raw.size() < rq.content_length) {
        rec.raw = std::move(raw);
        rec.note = "body ended after " + std::to_string(rec.raw_length) + " of " +
                   std::to_string(rq.content_length) + " bytes";
        ctx_.records.add(std::move(rec));
        return;
    }
    reply_plan plan;
    if (!command_path) {
        plan.http_status = 404;
        plan.faults.clear();
    } else {
        std::lock_guard lock(ctx_.state_mutex);
        plan = handle_command(raw.data(), raw.size(), ctx_.state, faults);
    }
    // Transport faults still apply to bodies the handlers could not read.
    if (plan.http_status == 400 || plan.http_status == 404) {
        // The list is walked in order, so with several delays the last one counts.
        for (const auto& f : faults) {
            if (f.type == fault_type::delay)
                plan.delay_ms = unsigned(f.number());
            if (f.type == fault_type::silent)
                plan.silent = true;
            if (f.type == fault_type::close)
                plan.abort_after = true;
        }
    }
    rec.raw = std::move(raw);
    finish(std::move(plan));
}

} // namespace devsim
