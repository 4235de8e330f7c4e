// The host's file system as the file operations use it: opens that never
// wait for another process, what an open file is, its mode and owner, and
// replacing one file by another. A Windows layer implements the same calls
// (replace by MoveFileExW there); the operations know only these.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace swl {

// Why a file call failed, as far as the operations tell causes apart.
enum class file_error {
    none,
    missing,     // nothing of that name
    denied,      // the caller's rights (or a read-only file system) forbid it
    exists,      // an exclusive create met a file of that name
    not_regular, // a FIFO, a device node, a folder...
    other,       // anything else: no reader at a FIFO, a full disk, an I/O error
};

// An open file, closed when it goes.
class host_file {
  public:
    host_file() = default;
    explicit host_file(int descriptor) : fd_(descriptor) {}
    ~host_file();
    host_file(host_file&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    host_file& operator=(host_file&& other) noexcept;
    host_file(const host_file&) = delete;
    host_file& operator=(const host_file&) = delete;

    bool valid() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    // Closes now; false when the close reported an error (data may be lost).
    bool close();
    // Hands the descriptor over (to a stream) without closing it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_ = -1;
};

// What an open file is.
struct file_facts {
    bool regular = false;
    uint32_t mode = 0; // permission bits with set-user, set-group and sticky
    uint64_t size = 0; // regular files only
    uint64_t links = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
};

// file_open.cpp. No open waits for another process: a FIFO with nobody
// at its other end is refused, not waited on.
// A regular file for binary reading; anything else gives not_regular
// without being opened.
FILE* open_regular_for_reading(const char* path, file_error& why);
// An existing file of any kind for writing, neither created nor truncated;
// a FIFO without a reader gives other.
host_file open_existing_for_writing(const char* path, file_error& why);
// A new file that only its owner may read or write, created exclusively.
host_file create_private_file(const char* path, file_error& why);

// file_facts.cpp
bool facts_of(const host_file& file, file_facts& facts);
bool facts_of(FILE* file, file_facts& facts);

// common/file_write_all.cpp and file_write.cpp: every byte written or
// false; a regular file's size set; the data on disk.
bool write_all(host_file& file, const uint8_t* bytes, size_t size);
bool truncate_file(host_file& file, uint64_t size);
bool flush_to_disk(host_file& file);

// file_owner_mode.cpp
bool set_file_mode(host_file& file, uint32_t mode);
// The owner and group of `facts` as far as the caller may give them: both,
// else the group alone, else neither.
void copy_owner(host_file& file, const file_facts& facts);

// creation_mask.cpp: the mask the process's creates apply (its umask), read without changing
// it, since another thread may be creating files meanwhile.
uint32_t creation_mask();

// user_settings_file.cpp: a per-user settings file, which may widen what is
// trusted, read whole only when nobody else could have written it.
enum class settings_read { read, missing, refused };
// At most limit bytes of the regular file at path into text; otherwise
// reason says why not, for a missing file too ("not a regular file", "writable by others than its
// owner", "larger than 4 MiB", or the system's words for a failed open or
// read, as "cannot be read (...)"). On Windows "writable by others" is
// read from the file's access list: no list, or one that lets another
// account than the owner, SYSTEM, Administrators or TrustedInstaller write,
// append, change the list or owner, or delete.
settings_read read_settings_file(const char* path, uint64_t limit, std::string& text,
                                 std::string& reason);

// What tells one version of a file from the next: a rewrite changes the
// times or the size, a replacement the identity, a chmod the change time.
// error is 0, or the system's code when the path could not be looked at.
struct file_version {
    int error = -1;
    uint64_t device = 0;
    uint64_t identity = 0;
    uint64_t size = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;
    bool operator==(const file_version&) const = default;
};
file_version version_of(const char* path);

// file_replace.cpp
// `to` becomes the file `from` names, in one step; denied when the folder's
// rights forbid it (a sticky folder and another user's file).
file_error replace_file(const char* from, const char* to);
void remove_file(const char* path);
// The file a path names when it is a symbolic link (every link resolved),
// else the path itself; empty when a link leads nowhere.
std::string final_path(const char* path);

} // namespace swl
