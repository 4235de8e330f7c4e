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

// Test hook: while set, sockets_layer_start fails with -1 (last error
// ENETDOWN). Not exported from the shared library.
void sockets_layer_refuse_start_for_test(bool refuse);

} // namespace swl
