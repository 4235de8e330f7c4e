// The control channel: a Unix stream socket taking one text command per line.
// Every reply is zero or more data lines and then one line "ok ..." or
// "err ..." (README.md lists the commands).
#pragma once

#include "server_context.h"
#include "stoppable_threads.h"
#include <string>

namespace devsim {

constexpr size_t control_line_max = 8192;
constexpr size_t default_hex_limit = 4096;

// Runs one command line and gives the whole reply, each line ended by '\n'.
std::string control_command(const std::string& line, server_context& ctx);

class control_channel {
  public:
    explicit control_channel(server_context ctx) : ctx_(ctx) {}
    ~control_channel();

    bool bind(const std::string& path, std::string* error);
    void start();
    void stop(); // also removes the socket file

  private:
    void loop();
    void serve(int fd);

    server_context ctx_;
    std::string path_;
    int fd_ = -1;
    stoppable_threads threads_{ctx_.stop}; // last: its thread uses the members above
};

} // namespace devsim
