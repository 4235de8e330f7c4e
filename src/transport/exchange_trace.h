// Where libcurl's verbose trace of one command exchange is written: standard
// error, gathered while the exchange runs and written when it ends. Unbuffered
// standard error cost one write per trace line, some fifty per password check.
#pragma once

#include <cstdio>

namespace swl {

class exchange_trace {
  public:
    exchange_trace();  // a buffered stream onto standard error, or none
    ~exchange_trace(); // writes out what was gathered
    exchange_trace(const exchange_trace&) = delete;
    exchange_trace& operator=(const exchange_trace&) = delete;

    // The stream for CURLOPT_STDERR; nullptr when none could be made, so
    // libcurl keeps writing to standard error itself.
    FILE* stream() const { return stream_; }

  private:
    FILE* stream_ = nullptr;
};

} // namespace swl
