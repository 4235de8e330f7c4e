#include <sys/stat.h>
#include <unistd.h>

#include "platform/host_files.h"

namespace swl {

bool set_file_mode(host_file& file, uint32_t mode) {
    return ::fchmod(file.descriptor(), mode_t(mode & 07777)) == 0;
}

void copy_owner(host_file& file, const file_facts& facts) {
    if (::fchown(file.descriptor(), uid_t(facts.owner), gid_t(facts.group)) == 0)
        return;
    // A user may give its own file any group it belongs to.
    (void)::fchown(file.descriptor(), uid_t(-1), gid_t(facts.group));
}

} // namespace swl
