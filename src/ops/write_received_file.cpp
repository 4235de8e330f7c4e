#include "ops/write_received_file.h"

#include <cstdio>
#include <random>
#include <string>

#include "platform/host_files.h"
#include "status.h"

namespace swl {

namespace {

// Through the descriptor already open on the target; a regular file is cut
// to the new content.
int write_in_place(host_file& target, bool regular, const uint8_t* bytes, size_t size) {
    bool good = (!regular || truncate_file(target, 0)) && write_all(target, bytes, size);
    good = good && (!regular || flush_to_disk(target));
    good = target.close() && good;
    return good ? st_ok : st_no_request;
}

// The folder part of path, with its slash ("" for the current folder).
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A new private file beside the target. Bounded tries against name clashes.
host_file create_temporary(const std::string& folder, std::string& name, file_error& why) {
    std::random_device seed;
    std::mt19937_64 pick(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        // NOLINTNEXTLINE(cert-err33-c): a 64-bit value in hex always fits the buffer
        std::snprintf(suffix, sizeof suffix, ".swl-recv-%016llx",
                      static_cast<unsigned long long>(pick()));
        name = folder + suffix;
        host_file file = create_private_file(name.c_str(), why);
        if (file.valid() || why != file_error::exists)
            return file;
    }
    why = file_error::other;
    return host_file();
}

// The temporary is written while only its owner may read it, and given the
// target's owner and mode (or a new file's) only once it is whole. `why` is
// denied when the folder forbids the temporary or the rename.
int replace_whole(const std::string& target, const file_facts* old, const uint8_t* bytes,
                  size_t size, file_error& why) {
    std::string temporary;
    host_file file = create_temporary(folder_of(target), temporary, why);
    if (!file.valid())
        return st_no_request;
    bool good = write_all(file, bytes, size);
    if (good && old)
        copy_owner(file, *old); // before the mode: a change of owner clears set-user bits
    good = good && set_file_mode(file, old ? old->mode : 0666 & ~creation_mask());
    // On disk before the rename, so a crash never leaves the target renamed but empty.
    good = good && flush_to_disk(file);
    good = file.close() && good;
    why = good ? replace_file(temporary.c_str(), target.c_str()) : file_error::other;
    if (why == file_error::none)
        return st_ok;
    remove_file(temporary.c_str());
    return st_no_request;
}

} // namespace

int write_received_file(const char* path, const uint8_t* bytes, size_t size) {
    if (path == nullptr || *path == '\0')
        return st_no_request;

    // Through a symbolic link the file it names is replaced, not the link.
    const std::string target = final_path(path);
    if (target.empty())
        return st_no_request;

    // The rights a plain open for writing would need, checked by one.
    file_error why = file_error::none;
    host_file existing = open_existing_for_writing(target.c_str(), why);
    if (!existing.valid())
        return why == file_error::missing ? replace_whole(target, nullptr, bytes, size, why)
                                          : st_no_request;
    file_facts facts;
    if (!facts_of(existing, facts))
        return st_no_request;
    if (!facts.regular || facts.links > 1)
        return write_in_place(existing, facts.regular, bytes, size);
    const int rc = replace_whole(target, &facts, bytes, size, why);
    if (rc != st_ok && why == file_error::denied)
        return write_in_place(existing, true, bytes, size);
    return rc;
}

} // namespace swl
