/*
 * Defines two process-wide atomic slots, both null until stored to.
 */
#include "host/process_slots.h"

namespace swl {

std::atomic<const char*> url_scheme{nullptr};
std::atomic<progress_sink_fn> progress_sink{nullptr};

} // namespace swl
