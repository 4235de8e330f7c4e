// Paths that name something other than a regular file: a FIFO with nobody
// at its other end, a device node, a folder. Each is refused at once where
// a file is read, and a received file aimed at an unread FIFO is refused at
// once; nothing waits for another process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "in_child.h"
#include "ops/do_config_import.h"
#include "ops/do_firmware_upgrade.h"
#include "ops/do_partial_config_import.h"
#include "ops/write_received_file.h"
#include "status.h"

namespace swl {
namespace {

namespace fs = std::filesystem;
using test::in_child;

class host_paths : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/swlf-paths-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(::mkfifo(fifo().c_str(), 0600), 0);
        ASSERT_EQ(::mkdir(folder().c_str(), 0755), 0);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string fifo() const { return (dir_ / "pipe").string(); }
    std::string folder() const { return (dir_ / "folder").string(); }
    std::string missing() const { return (dir_ / "missing").string(); }

    fs::path dir_;
};

// Every reader of a host file, as the operations call it before sending.
struct reader {
    const char* name;
    std::function<int(const char*)> read;
    int missing; // what a missing file gives
};

std::vector<reader> readers() {
    return {
        {"config_import",
         [](const char* p) {
             std::vector<uint8_t> out;
             return read_whole_file(p, import_limit, out);
         },
         st_no_request},
        {"partial_import",
         [](const char* p) {
             std::string text;
             return read_partial_config(p, text);
         },
         st_no_request},
        // The image is opened before any traffic; port 9 on loopback is never reached.
        {"firmware_image",
         [](const char* p) { return do_firmware_upgrade("127.0.0.1", 9, p, "u", "p", 1); },
         st_fail},
    };
}

TEST_F(host_paths, files_to_read_that_are_not_regular) {
    struct kind {
        const char* name;
        std::string path;
        bool missing;
    };
    const kind kinds[] = {
        {"fifo_without_writer", fifo(), false},
        {"device_node", "/dev/zero", false},
        {"folder", folder(), false},
        {"missing", missing(), true},
    };
    for (const reader& r : readers()) {
        for (const kind& k : kinds) {
            SCOPED_TRACE(std::string(r.name) + "/" + k.name);
            EXPECT_EQ(in_child([&] { return r.read(k.path.c_str()); }),
                      k.missing ? r.missing : st_no_request);
        }
    }
    EXPECT_TRUE(fs::is_fifo(fifo()));
}

TEST_F(host_paths, received_file_aimed_at_a_fifo) {
    const std::string bytes = "received";
    const auto put = [&] {
        return write_received_file(fifo().c_str(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                   bytes.size());
    };
    EXPECT_EQ(in_child(put), st_no_request) << "nobody reads the FIFO";
    EXPECT_TRUE(fs::is_fifo(fifo())) << "the FIFO is not replaced";

    // With a reader at the other end the bytes go through the FIFO.
    const int in = ::open(fifo().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(in, 0);
    EXPECT_EQ(in_child(put), st_ok);
    char got[64] = {};
    EXPECT_EQ(::read(in, got, sizeof got), ssize_t(bytes.size()));
    EXPECT_EQ(std::string(got), bytes);
    ::close(in);
    EXPECT_TRUE(fs::is_fifo(fifo()));
}

} // namespace
} // namespace swl
