// A device stand-in that only takes bodies: HTTPS on one address and port,
// "100 Continue" when asked, the body read and thrown away as fast as
// OpenSSL decrypts it, then the shortest reply a client accepts (the request
// container with its session leaf and result 0; a handshake gets a fixed
// session id). The upload benchmark points both of its clients at it, so
// that what it compares is the clients, not the device's handling of the
// image. One thread per connection; stopped by a signal.
//   files_tls_sink --ip IP --port PORT --cert PEM --key PEM
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "codec/tags.h"

namespace {

constexpr size_t header_limit = 16384;
constexpr size_t kept_body = 64; // enough for the request tag and its session leaf

struct ssl_deleter {
    void operator()(SSL* s) const { SSL_free(s); }
};

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((v >> (8 * i)) & 0xFF);
    return s;
}

uint32_t get_le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(s[at + size_t(i)]);
    return v;
}

std::string leaf(uint32_t tag, const std::string& payload) {
    std::string s = le32(tag) + le32(uint32_t(payload.size())) + payload;
    s.append((4 - payload.size() % 4) % 4, '\0');
    return s;
}

// The reply to the first bytes of a body ("vorn_cmd", root header, request
// header, first child).
std::string reply_to(const std::string& head) {
    uint32_t tag = swl::tag_handshake;
    std::string children;
    if (head.size() >= 24 && head.compare(0, 8, "vorn_cmd") == 0)
        tag = get_le32(head, 16);
    if (tag == swl::tag_handshake) {
        children = leaf(swl::tag_session_id, "tls-sink-session");
    } else {
        if (head.size() >= 48 && get_le32(head, 24) == swl::tag_session_id &&
            get_le32(head, 28) == 16)
            children = leaf(swl::tag_session_id, head.substr(32, 16));
        children += leaf(swl::tag_result, std::string(1, '\0'));
    }
    const std::string element = le32(tag) + le32(uint32_t(children.size())) + children;
    return "NROV" + le32(uint32_t(element.size())) + element;
}

bool write_all(SSL* ssl, const std::string& data) {
    return SSL_write(ssl, data.data(), int(data.size())) == int(data.size());
}

// The value of one header in a block of request headers, or "".
std::string header_value(const std::string& headers, const char* name) {
    const size_t len = std::strlen(name);
    for (size_t at = headers.find("\r\n"); at != std::string::npos;
         at = headers.find("\r\n", at + 2)) {
        const size_t line = at + 2;
        if (headers.size() >= line + len + 1 &&
            strncasecmp(headers.c_str() + line, name, len) == 0 && headers[line + len] == ':') {
            size_t v = line + len + 1;
            while (v < headers.size() && headers[v] == ' ')
                ++v;
            return headers.substr(v, headers.find("\r\n", v) - v);
        }
    }
    return "";
}

void serve(SSL_CTX* ctx, int fd) {
    std::unique_ptr<SSL, ssl_deleter> ssl(SSL_new(ctx));
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) {
        close(fd);
        return;
    }
    static thread_local char buf[1 << 18];
    std::string headers;
    size_t end = std::string::npos;
    while (end == std::string::npos && headers.size() < header_limit) {
        const int n = SSL_read(ssl.get(), buf, sizeof buf);
        if (n <= 0)
            break;
        headers.append(buf, size_t(n));
        end = headers.find("\r\n\r\n");
    }
    if (end != std::string::npos) {
        std::string body = headers.substr(end + 4);
        headers.resize(end + 2);
        const unsigned long long length =
            std::strtoull(header_value(headers, "Content-Length").c_str(), nullptr, 10);
        bool ok = true;
        if (strcasecmp(header_value(headers, "Expect").c_str(), "100-continue") == 0)
            ok = write_all(ssl.get(), "HTTP/1.1 100 Continue\r\n\r\n");
        unsigned long long got = body.size();
        if (body.size() > kept_body)
            body.resize(kept_body);
        while (ok && got < length) {
            const int n = SSL_read(ssl.get(), buf, sizeof buf);
            if (n <= 0) {
                ok = false;
                break;
            }
            if (body.size() < kept_body)
                body.append(buf, std::min(size_t(n), kept_body - body.size()));
            got += unsigned(n);
        }
        if (ok) {
            const std::string reply = reply_to(body);
            write_all(ssl.get(), "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                 "Connection: close\r\nContent-Length: " +
                                     std::to_string(reply.size()) + "\r\n\r\n" + reply);
            SSL_shutdown(ssl.get());
        }
    }
    ssl.reset();
    close(fd);
}

} // namespace

int main(int argc, char** argv) {
    const char *ip = nullptr, *cert = nullptr, *key = nullptr;
    int port = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--ip")
            ip = argv[i + 1];
        else if (opt == "--port")
            port = std::atoi(argv[i + 1]);
        else if (opt == "--cert")
            cert = argv[i + 1];
        else if (opt == "--key")
            key = argv[i + 1];
    }
    if (!ip || !cert || !key || port <= 0) {
        std::fprintf(stderr, "usage: %s --ip IP --port PORT --cert PEM --key PEM\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, cert) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key, SSL_FILETYPE_PEM) != 1) {
        ERR_print_errors_fp(stderr);
        return 1;
    }
    // Whole socket reads of many records at a time: fewer system calls per
    // byte than a read per record header and body.
    SSL_CTX_set_read_ahead(ctx, 1);
    SSL_CTX_set_default_read_buffer_len(ctx, 1 << 18);
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    if (inet_pton(AF_INET, ip, &addr.sin_addr) != 1 ||
        bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 64) != 0) {
        std::perror("tls sink: listen");
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            std::perror("tls sink: accept");
            return 1;
        }
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::thread(serve, ctx, fd).detach();
    }
}
