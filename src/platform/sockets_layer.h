// Start-up and clean-up of the sockets layer, counted as version 2.2 of the
// platform's socket library counts them: every start needs one clean-up, and
// a clean-up without a start fails.
#pragma once

namespace swl {

// 0, or -1 (with the thread's last error set) when the layer refuses to start.
int sockets_layer_start();
// 0, or -1 (last error EINVAL) when no start is outstanding.
int sockets_layer_cleanup();
// Starts not yet balanced by a clean-up.
int sockets_layer_start_count();

// One start of the sockets layer for a scope: started() tells whether the
// layer started; the clean-up runs on every path, and only after a start.
class sockets_layer_session {
  public:
    sockets_layer_session() : started_(sockets_layer_start() == 0) {}
    ~sockets_layer_session() {
        if (started_)
            sockets_layer_cleanup();
    }
    sockets_layer_session(const sockets_layer_session&) = delete;
    sockets_layer_session& operator=(const sockets_layer_session&) = delete;

    bool started() const { return started_; }

  private:
    bool started_;
};

// Test hook: while set, sockets_layer_start fails with -1 (last error
// ENETDOWN). Not exported from the shared library.
void sockets_layer_refuse_start_for_test(bool refuse);

} // namespace swl
