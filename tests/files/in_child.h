// Runs a piece of a test in a forked child: as another user (without root's
// right to write anything), under resource limits, or where it might block.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace swl::test {

// The identity a child takes; an unprivileged uid has no capabilities, so
// file modes and folder rights hold for it.
struct identity {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

inline const identity nobody{65534, 65534, {}};

struct child_limits {
    const identity* as = nullptr;
    rlim_t file_size = RLIM_INFINITY; // past it, a write ends the child with SIGXFSZ
    // A child still running then is ended by SIGALRM, so a call that blocks
    // fails its test instead of hanging it.
    unsigned guard_seconds = 10;
};

constexpr int ended_by_signal = 1000; // + the signal's number

// The status that `body` returned (a status code, -128..127), or
// ended_by_signal + the signal that ended the child.
inline int in_child(const std::function<int()>& body, const child_limits& limits = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (limits.as) {
            const identity& who = *limits.as;
            if (::setgroups(who.groups.size(), who.groups.data()) != 0 ||
                ::setresgid(who.gid, who.gid, who.gid) != 0 ||
                ::setresuid(who.uid, who.uid, who.uid) != 0)
                ::_exit(125);
        }
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        if (limits.file_size != RLIM_INFINITY) {
            const rlimit size{limits.file_size, limits.file_size};
            ::setrlimit(RLIMIT_FSIZE, &size);
        }
        ::alarm(limits.guard_seconds);
        ::_exit(uint8_t(body()));
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return ended_by_signal;
    if (WIFSIGNALED(status))
        return ended_by_signal + WTERMSIG(status);
    return int(int8_t(uint8_t(WEXITSTATUS(status))));
}

} // namespace swl::test
