// An HTTPS device stand-in on 127.0.0.1 for the transport tests and the
// exchange benchmark: one POST route at /vorn_cmd/vorn_cmd whose answer a
// test scripts per request. Certificates come from the directory named by
// SWL_TEST_CERTS, which the wrapper scripts fill at run time.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace swl::test {

struct scripted_reply {
    scripted_reply() = default;
    explicit scripted_reply(std::string b) : body(std::move(b)) {}

    std::string body;
    int status = 200;
    // Chunk sizes for a chunked answer sent piece by piece with a short
    // pause between pieces; empty sends the body in one piece.
    std::vector<size_t> pieces;
    int delay_ms = 0;            // wait before answering
    uint64_t generated_size = 0; // when set: body, then 'x' up to this size
};

using responder = std::function<scripted_reply(const std::string& request)>;

inline std::string cert_path(const char* file) {
    const char* dir = std::getenv("SWL_TEST_CERTS");
    return std::string(dir ? dir : ".") + "/" + file;
}

class loopback_server {
  public:
    // `name` picks the certificate: "server" (the trusted CA) or "other".
    explicit loopback_server(const std::string& name = "server")
        : server_(cert_path((name + ".pem").c_str()).c_str(),
                  cert_path((name + ".key").c_str()).c_str()) {
        server_.Post("/vorn_cmd/vorn_cmd", [this](const httplib::Request& req,
                                                  httplib::Response& res) { answer(req, res); });
        server_.set_tcp_nodelay(true); // no delayed-ACK stalls between header and body writes
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ > 0) {
            thread_ = std::thread([this] { server_.listen_after_bind(); });
            for (int i = 0; i < 500 && !server_.is_running(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    ~loopback_server() {
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    loopback_server(const loopback_server&) = delete;
    loopback_server& operator=(const loopback_server&) = delete;

    bool valid() const { return port_ > 0 && server_.is_valid(); }
    int port() const { return port_; }

    void script(responder r) {
        std::lock_guard<std::mutex> lock(mutex_);
        responder_ = std::move(r);
        requests_.clear();
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

  private:
    void answer(const httplib::Request& req, httplib::Response& res) {
        responder r;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(req.body);
            r = responder_;
        }
        scripted_reply reply = r ? r(req.body) : scripted_reply{};
        if (reply.delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
        res.status = reply.status;
        const char* type = "application/octet-stream";
        if (reply.generated_size > 0) {
            auto prefix = std::make_shared<std::string>(std::move(reply.body));
            res.set_content_provider(
                size_t(reply.generated_size), type,
                [prefix](size_t offset, size_t length, httplib::DataSink& sink) {
                    static const std::string fill(1 << 20, 'x');
                    if (offset < prefix->size())
                        return sink.write(prefix->data() + offset,
                                          std::min(length, prefix->size() - offset));
                    return sink.write(fill.data(), std::min(length, fill.size()));
                });
        } else if (!reply.pieces.empty()) {
            auto shared = std::make_shared<scripted_reply>(std::move(reply));
            res.set_chunked_content_provider(type, [shared](size_t, httplib::DataSink& sink) {
                const std::string& body = shared->body;
                size_t at = 0;
                for (size_t piece : shared->pieces) {
                    size_t n = std::min(piece, body.size() - at);
                    if (n > 0 && !sink.write(body.data() + at, n))
                        return false;
                    at += n;
                    // Separate TLS records arriving apart: separate write callbacks.
                    std::this_thread::sleep_for(std::chrono::milliseconds(15));
                }
                if (at < body.size() && !sink.write(body.data() + at, body.size() - at))
                    return false;
                sink.done();
                return true;
            });
        } else {
            res.set_content(reply.body, type);
        }
    }

    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = -1;
    std::mutex mutex_;
    responder responder_;
    std::vector<std::string> requests_;
};

} // namespace swl::test
