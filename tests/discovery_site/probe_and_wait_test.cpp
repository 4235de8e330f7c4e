// The probe's wire form and the readiness wait, without any network: the
// wait is tried on local socket pairs, including descriptors numbered far
// beyond what a select set could hold.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "discovery/build_search_request.h"
#include "platform/last_error.h"
#include "platform/read_set.h"

namespace swl {
namespace {

// The lengths nest: 16 bytes of session id and their 8-byte header make the container's 24, and
// its own header makes the root's 32. With the root header the probe is 40 bytes, so a capacity of
// 39 is one too few.
TEST(SearchProbe, WireForm) {
    // Root "NROV" 32, discovery container 24, session-id element 16.
    const uint8_t head[] = {0x4E, 0x52, 0x4F, 0x56, 32, 0, 0, 0, 0x00, 0x08, 0x01, 0x01,
                            24,   0,    0,    0,    0,  0, 0, 1, 16,   0,    0,    0};
    uint8_t probe[search_request_room];
    // Fills the buffer with a marker so that a write past the probe can be seen. The buffer has to
    // be larger than the probe for the check behind its end to stay inside it.
    std::memset(probe, 0xEE, sizeof probe);
    ASSERT_EQ(build_search_request(probe, sizeof probe), search_request_size);
    // Compares the 24 bytes of headers; the 16 bytes of session id after them are left unchecked.
    EXPECT_EQ(std::memcmp(probe, head, sizeof head), 0);
    EXPECT_EQ(probe[search_request_size], 0xEE) << "nothing written past the probe";

    struct row {
        const char* name;
        uint8_t* buffer;
        size_t capacity;
    };
    for (const row& r : {row{"one_byte_short", probe, 39}, row{"no_buffer", nullptr, 1024}}) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(build_search_request(r.buffer, r.capacity), -1);
    }
}

// Owns both ends and closes them on destruction, so a pair must not be copied: both copies would
// close the same descriptors. Tests watch end 0 and send through end 1.
struct socket_pair {
    // Starting at -1 keeps the destructor from closing an unrelated descriptor if the pair could
    // not be made.
    int fd[2] = {-1, -1};
    // A non-fatal check, since the fatal ones return from the function and cannot be used in a
    // constructor.
    socket_pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fd), 0); }
    ~socket_pair() {
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
    void send_one() const { EXPECT_EQ(write(fd[1], "x", 1), 1); }
};

TEST(ReadSet, RefusesWhatItCannotWatch) {
    read_set empty;
    // Cleared first, so that EINVAL must come from this wait and not from an earlier call.
    set_last_error(0);
    EXPECT_EQ(empty.wait(0), -1);
    EXPECT_EQ(last_error(), EINVAL);

    socket_pair p;
    read_set set;
    EXPECT_FALSE(set.add(-1));
    EXPECT_TRUE(set.add(p.fd[0]));
    EXPECT_FALSE(set.add(p.fd[0])) << "each socket once";
    std::vector<int> extra;
    // Starts at 1 because the first socket already takes a place. Duplicates have new numbers, so
    // the set accepts them although they refer to the same socket.
    for (size_t i = 1; i < read_set_capacity; ++i) {
        extra.push_back(dup(p.fd[0]));
        EXPECT_TRUE(set.add(extra.back()));
    }
    extra.push_back(dup(p.fd[0]));
    EXPECT_FALSE(set.add(extra.back())) << "beyond the capacity";
    EXPECT_EQ(set.size(), read_set_capacity);
    // The one descriptor of news still fits, and only one.
    EXPECT_FALSE(set.add_event(-1));
    // The two refusals before the accepted call must not use up the single place for news.
    EXPECT_FALSE(set.add_event(p.fd[0])) << "already watched as a socket";
    // The descriptor that was refused as a socket is accepted as news, so the full socket list
    // does not block it.
    EXPECT_TRUE(set.add_event(extra.back()));
    socket_pair second;
    EXPECT_FALSE(set.add_event(second.fd[0])) << "one descriptor of news per set";
    EXPECT_EQ(set.size(), read_set_room);
    for (int f : extra)
        close(f);
}

// Raises the soft descriptor limit so a descriptor can be moved to `at`.
int move_descriptor_to(int fd, int at) {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    // The soft limit is one above the highest usable number, so a limit equal to the target is
    // still too low. It is raised just when the hard limit leaves room.
    if (lim.rlim_cur <= rlim_t(at) && lim.rlim_max > rlim_t(at)) {
        lim.rlim_cur = rlim_t(at) + 16;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    // Takes the lowest free number from the target upward, or gives -1 if the limit is still too
    // low. The old descriptor is closed either way, so the caller must keep just the result.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, at);
    close(fd);
    return moved;
}

TEST(ReadSet, ReportsExactlyTheReadySockets) {
    socket_pair quiet, busy, high, news;
    // Stored back into the pair so that its destructor closes the moved descriptor. On failure
    // this is -1, which the test below catches and the destructor ignores.
    high.fd[0] = move_descriptor_to(high.fd[0], 1500);
    if (high.fd[0] < 1024)
        GTEST_SKIP() << "no descriptor above 1024 could be made here";

    struct row {
        const char* name;
        bool quiet_sends, busy_sends, high_sends, news_sent;
        // Counts the news descriptor as well, so news together with one socket gives 2.
        int ready;
    };
    const row rows[] = {
        {"none_ready", false, false, false, false, 0},
        {"one_ready", false, true, false, false, 1},
        {"descriptor_beyond_1024", false, false, true, false, 1},
        {"two_ready", false, true, true, false, 2},
        {"news_alone", false, false, false, true, 1},
        {"news_and_a_socket", false, true, false, true, 2},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.quiet_sends)
            quiet.send_one();
        if (r.busy_sends)
            busy.send_one();
        if (r.high_sends)
            high.send_one();
        if (r.news_sent)
            news.send_one();
        read_set set;
        for (int fd : {quiet.fd[0], busy.fd[0], high.fd[0]})
            ASSERT_TRUE(set.add(fd));
        ASSERT_TRUE(set.add_event(news.fd[0]));
        // The messages are sent before the wait, so the timeout of 1000 is just an upper bound.
        // The row with nothing to report uses 0 and returns at once.
        EXPECT_EQ(set.wait(r.ready == 0 ? 0 : 1000), r.ready);
        EXPECT_EQ(set.is_ready(quiet.fd[0]), r.quiet_sends);
        EXPECT_EQ(set.is_ready(busy.fd[0]), r.busy_sends);
        EXPECT_EQ(set.is_ready(high.fd[0]), r.high_sends);
        EXPECT_EQ(set.is_ready(news.fd[0]), r.news_sent);
        EXPECT_FALSE(set.is_ready(9999)) << "not in the set";
        // Drain what was sent so the next row starts quiet.
        char b;
        // Nonblocking reads end the loop once a socket is empty. A leftover message would make
        // busy ready again in the row that expects just the high descriptor.
        for (int fd : {quiet.fd[0], busy.fd[0], high.fd[0], news.fd[0]})
            while (recv(fd, &b, 1, MSG_DONTWAIT) > 0) {
            }
    }
}

} // namespace
} // namespace swl
