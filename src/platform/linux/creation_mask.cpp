#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host_files.h"

namespace swl {

// umask() can only be read by setting it, which would race with the creates
// of other threads; the kernel shows it in the process's status instead.
// Without that line new files are kept private.
uint32_t creation_mask() {
    constexpr uint32_t fallback = 077;
    FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
        return fallback;
    uint32_t mask = fallback;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "Umask:", 6) != 0)
            continue;
        char* end = nullptr;
        const unsigned long value = std::strtoul(line + 6, &end, 8);
        if (end != line + 6 && value <= 0777)
            mask = uint32_t(value);
        break;
    }
    // NOLINTNEXTLINE(cert-err33-c): read-only stream, nothing unwritten to lose
    std::fclose(status);
    return mask;
}

} // namespace swl
