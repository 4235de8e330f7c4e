// The discovery port: answers probes sent to the limited broadcast address or
// to the device's own address, from that address, to the prober.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "server_context.h"

namespace devsim {

constexpr size_t datagram_max = 2048;

class udp_discovery {
  public:
    explicit udp_discovery(server_context ctx) : ctx_(ctx) {}
    ~udp_discovery();

    // Binds INADDR_ANY:port; own_ip (first octet most significant) is the
    // device's real address.
    bool bind(uint16_t port, uint32_t own_ip, std::string* error);
    void start();
    void stop();

  private:
    void loop();
    void serve_one();

    server_context ctx_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    uint32_t own_ip_ = 0;
    std::thread thread_;
};

} // namespace devsim
