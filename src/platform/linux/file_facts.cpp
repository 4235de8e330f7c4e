/*
 * Fills a file_facts from one fstat() on an open descriptor, so the facts belong to the file held
 * open, whatever its name leads to by now.
 */
#include <sys/stat.h>

#include <cstdio>

#include "platform/host_files.h"

namespace swl {

namespace {

bool facts_of_descriptor(int fd, file_facts& facts) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return false;
    facts.regular = S_ISREG(st.st_mode);
    facts.mode = uint32_t(st.st_mode & 07777);
    // Only a regular file reports its st_size; a directory or FIFO gives 0.
    facts.size = facts.regular && st.st_size > 0 ? uint64_t(st.st_size) : 0;
    facts.links = uint64_t(st.st_nlink);
    facts.owner = uint32_t(st.st_uid);
    facts.group = uint32_t(st.st_gid);
    return true;
}

} // namespace

bool facts_of(const host_file& file, file_facts& facts) {
    return facts_of_descriptor(file.descriptor(), facts);
}

bool facts_of(FILE* file, file_facts& facts) {
    return file != nullptr && facts_of_descriptor(::fileno(file), facts);
}

} // namespace swl
