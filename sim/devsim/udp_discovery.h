// The discovery port: answers probes sent to the limited broadcast address or
// to the device's own address, from that address, to the prober.
#pragma once

#include "server_context.h"
#include "stoppable_threads.h"
#include <cstdint>
#include <string>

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
    uint32_t own_ip_ = 0;
    stoppable_threads threads_{ctx_.stop}; // last: its thread uses the members above
};

} // namespace devsim
