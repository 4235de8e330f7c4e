#include "platform/host_files.h"

namespace swl {

// New files take their rights from their folder's access list; no mask
// takes bits away.
uint32_t creation_mask() {
    return 0;
}

} // namespace swl
