// What a received file keeps of the file it replaces, and who may replace
// it: modes while and after writing, owners, hard links, the folder's and
// the target's rights as an unprivileged user sees them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "in_child.h"
#include "ops/write_received_file.h"
#include "status.h"

namespace swl {
namespace {

namespace fs = std::filesystem;
using test::child_limits;
using test::ended_by_signal;
using test::in_child;
using test::nobody;

constexpr gid_t shared_group = 4242; // a group the unprivileged user is made a member of
constexpr uid_t other_user = 4343;
const char* const OLD = "old content\n";

class rights : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/swlf-rights-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ::chmod(root_.c_str(), 0755); // every test user may pass through
    }
    void TearDown() override { fs::remove_all(root_); }

    // A folder of its own per case, with the owner and mode given.
    std::string folder(const char* prefix, int number, uid_t owner, mode_t mode) const {
        std::string name = prefix;
        name += std::to_string(number);
        std::string p = (root_ / name).string();
        fs::create_directory(p);
        if (owner != ::geteuid()) {
            EXPECT_EQ(::chown(p.c_str(), owner, gid_t(owner)), 0);
        }
        EXPECT_EQ(::chmod(p.c_str(), mode), 0);
        return p;
    }
    static void make(const std::string& p, const std::string& content, mode_t mode, uid_t owner,
                     gid_t group) {
        std::ofstream(p, std::ios::binary) << content;
        if (owner != ::geteuid() || group != ::getegid()) {
            EXPECT_EQ(::chown(p.c_str(), owner, group), 0);
        }
        EXPECT_EQ(::chmod(p.c_str(), mode), 0);
    }
    static std::string read(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static struct stat status_of(const std::string& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st;
    }
    static size_t entries(const std::string& folder) {
        return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    static int put(const std::string& p, const std::string& s) {
        return write_received_file(p.c_str(), reinterpret_cast<const uint8_t*>(s.data()), s.size());
    }

    fs::path root_;
};

// Skips the calling test: only root can switch to another user.
#define NEED_ROOT()                                                                                \
    if (::geteuid() != 0)                                                                          \
    GTEST_SKIP() << "switching to another user needs root"

// The mode of a replacement is the target's; that of a new file is
// 0666 less the umask, as a plain create would give.
TEST_F(rights, final_modes) {
    struct row {
        const char* name;
        int target_mode; // -1: no target
        mode_t umask;
        mode_t expected;
    };
    const row rows[] = {
        {"new_umask_022", -1, 022, 0644}, {"new_umask_077", -1, 077, 0600},
        {"new_umask_027", -1, 027, 0640}, {"new_umask_0", -1, 0, 0666},
        {"keeps_0600", 0600, 022, 0600},  {"keeps_0640", 0640, 0, 0640},
        {"keeps_0755", 0755, 077, 0755},  {"keeps_setgid_02750", 02750, 022, 02750},
    };
    const mode_t before = ::umask(022);
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string dir = folder("m", n++, ::geteuid(), 0755);
        const std::string target = dir + "/device.cfg";
        if (r.target_mode >= 0)
            make(target, OLD, mode_t(r.target_mode), ::geteuid(), ::getegid());
        ::umask(r.umask);
        EXPECT_EQ(put(target, "new"), st_ok);
        ::umask(022);
        EXPECT_EQ(read(target), "new");
        EXPECT_EQ(status_of(target).st_mode & 07777, r.expected);
        EXPECT_EQ(entries(dir), 1u);
    }
    ::umask(before);
}

// A write that kills the process part way (here past its file-size limit)
// leaves the temporary behind as it was while being written: readable by
// its owner alone, whatever the target's mode or the umask.
TEST_F(rights, temporary_is_private_while_written) {
    struct row {
        const char* name;
        int target_mode; // -1: no target
        mode_t umask;
    };
    const row rows[] = {
        {"private_target", 0600, 022},
        {"readable_target", 0644, 022},
        {"new_target_umask_0", -1, 0},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string dir = folder("t", n++, ::geteuid(), 0755);
        const std::string target = dir + "/device.cfg";
        if (r.target_mode >= 0)
            make(target, OLD, mode_t(r.target_mode), ::geteuid(), ::getegid());
        child_limits limits;
        limits.file_size = 4096;
        EXPECT_EQ(in_child(
                      [&] {
                          ::umask(r.umask);
                          return put(target, std::string(65536, 's'));
                      },
                      limits),
                  ended_by_signal + SIGXFSZ);
        if (r.target_mode >= 0) {
            EXPECT_EQ(read(target), OLD);
            EXPECT_EQ(status_of(target).st_mode & 07777, mode_t(r.target_mode));
        }
        size_t leftovers = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path() == target)
                continue;
            ++leftovers;
            EXPECT_EQ(status_of(e.path()).st_mode & 07777, 0600u) << e.path();
        }
        EXPECT_EQ(leftovers, 1u) << "the write was cut inside the temporary";
    }
}

// As an unprivileged user: what a plain open for writing would refuse is
// refused and left alone; what it would allow is written, in place where
// the folder forbids a file beside the target.
TEST_F(rights, who_may_write) {
    NEED_ROOT();
    struct row {
        const char* name;
        uid_t folder_owner;
        mode_t folder_mode;
        int target_mode; // -1: no target
        uid_t target_owner;
        int expected;
        bool same_file; // written in place: the target keeps its inode
    };
    const row rows[] = {
        {"read_only_target", nobody.uid, 0755, 0444, nobody.uid, st_no_request, true},
        {"another_users_target", nobody.uid, 0755, 0644, 0, st_no_request, true},
        {"writable_target_locked_folder", 0, 0755, 0644, nobody.uid, st_ok, true},
        {"shared_target_sticky_folder", 0, 01777, 0666, other_user, st_ok, true},
        {"new_file_locked_folder", 0, 0755, -1, 0, st_no_request, false},
        {"own_target_own_folder", nobody.uid, 0755, 0644, nobody.uid, st_ok, false},
        {"new_file_own_folder", nobody.uid, 0755, -1, 0, st_ok, false},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string dir = folder("w", n++, r.folder_owner, r.folder_mode);
        const std::string target = dir + "/device.cfg";
        ino_t inode = 0;
        if (r.target_mode >= 0) {
            make(target, OLD, mode_t(r.target_mode), r.target_owner, gid_t(r.target_owner));
            inode = status_of(target).st_ino;
        }
        child_limits limits;
        limits.as = &nobody;
        EXPECT_EQ(in_child([&] { return put(target, "new"); }, limits), r.expected);
        const bool written = r.expected == st_ok;
        if (r.target_mode >= 0) {
            EXPECT_EQ(read(target), written ? "new" : OLD);
            const struct stat st = status_of(target);
            EXPECT_EQ(st.st_mode & 07777, mode_t(r.target_mode));
            EXPECT_EQ(st.st_uid, r.target_owner) << "the owner is kept";
            if (r.same_file) {
                EXPECT_EQ(st.st_ino, inode);
            }
        } else {
            EXPECT_EQ(fs::exists(target), written);
        }
        EXPECT_EQ(entries(dir), written || r.target_mode >= 0 ? 1u : 0u) << "no stray file";
    }
}

// The owner and group of a replaced file stay, as far as the writer may set
// them: root keeps both, a user keeps a group it belongs to.
TEST_F(rights, owner_and_group_kept) {
    NEED_ROOT();
    const test::identity member{nobody.uid, nobody.gid, {shared_group}};
    struct row {
        const char* name;
        const test::identity* as; // nullptr: root
        uid_t owner;
        gid_t group;
        mode_t mode;
        uid_t owner_after;
    };
    const row rows[] = {
        {"root_keeps_another_owner", nullptr, other_user, shared_group, 0640, other_user},
        {"root_keeps_setuid_after_chown", nullptr, other_user, shared_group, 04755, other_user},
        {"member_keeps_shared_group", &member, nobody.uid, shared_group, 0660, nobody.uid},
        // A user cannot give a file away, but may still give it the group.
        {"member_keeps_group_not_owner", &member, other_user, shared_group, 0666, nobody.uid},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string dir = folder("o", n++, r.as ? r.as->uid : 0, 0755);
        const std::string target = dir + "/device.cfg";
        make(target, OLD, r.mode, r.owner, r.group);
        child_limits limits;
        limits.as = r.as;
        EXPECT_EQ(in_child([&] { return put(target, "new"); }, limits), st_ok);
        EXPECT_EQ(read(target), "new");
        const struct stat st = status_of(target);
        EXPECT_EQ(st.st_uid, r.owner_after);
        EXPECT_EQ(st.st_gid, r.group);
        EXPECT_EQ(st.st_mode & 07777, r.mode);
        EXPECT_EQ(entries(dir), 1u);
    }
}

// A target with more than one name stays one file: every name shows the new
// content.
TEST_F(rights, hard_links_keep_sharing) {
    const std::string dir = folder("links", 0, ::geteuid(), 0755);
    const std::string target = dir + "/device.cfg";
    const std::string other = dir + "/backup-name.cfg";
    make(target, OLD, 0640, ::geteuid(), ::getegid());
    ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
    const ino_t inode = status_of(target).st_ino;

    EXPECT_EQ(put(target, "new content, longer than the old one\n"), st_ok);
    EXPECT_EQ(read(other), "new content, longer than the old one\n");
    EXPECT_EQ(status_of(target).st_ino, inode);
    EXPECT_EQ(status_of(target).st_nlink, 2u);
    EXPECT_EQ(put(other, "short"), st_ok);
    EXPECT_EQ(read(target), "short") << "a shorter content leaves no old tail";
    EXPECT_EQ(entries(dir), 2u);
}

} // namespace
} // namespace swl
