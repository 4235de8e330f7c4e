/*
 * Serves a line-based text interface on a Unix stream socket for inspecting and steering the
 * simulated device. After bind and start, loop accepts one client at a time and serve cuts its
 * input into lines, passes each to control_command and sends back the reply. Device state is read
 * and changed under ctx.state_mutex, which the request side shares through the same context. stop
 * ends the thread work before it releases the socket and its path.
 */
#include "control_channel.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace devsim {
namespace {

const char* const help_text = "ping\n"
                              "state\n"
                              "records [HEXLIMIT]\n"
                              "count\n"
                              "clear\n"
                              "fault add KIND:NAME[=VALUE][@COUNT]\n"
                              "fault clear [KIND|all]\n"
                              "fault list\n"
                              "log-size BYTES\n";

std::string ok(const std::string& what = {}) {
    return what.empty() ? "ok\n" : "ok " + what + "\n";
}
std::string err(const std::string& why) {
    return "err " + why + "\n";
}

} // namespace

// Each reply ends in a line starting with "ok" or "err", so a client can read until that line;
// after a listing, the ok line carries the number of entries. Words beyond those a command reads
// are ignored.
std::string control_command(const std::string& line, server_context& ctx) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "ping")
        return ok();
    if (word == "help")
        return help_text + ok();
    if (word == "state") {
        std::lock_guard lock(ctx.state_mutex);
        return state_json(ctx.state) + "\n" + ok();
    }
    if (word == "records") {
        size_t limit = default_hex_limit;
        std::string arg;
        if (in >> arg) {
            char* end = nullptr;
            limit = std::strtoull(arg.c_str(), &end, 10);
            // The number must fill the whole word: "12x" stops at the x and is refused.
            if (*end != '\0')
                return err("HEXLIMIT is a number of bytes");
        }
        std::string out;
        auto lines = ctx.records.list_json(limit);
        for (const auto& l : lines)
            out += l + "\n";
        return out + ok(std::to_string(lines.size()));
    }
    if (word == "count")
        return ok(std::to_string(ctx.records.count()));
    if (word == "clear") {
        ctx.records.clear();
        return ok();
    }
    if (word == "log-size") {
        std::string arg;
        in >> arg;
        char* end = nullptr;
        unsigned long long size = std::strtoull(arg.c_str(), &end, 10);
        // An empty word needs its own test, because strtoull then stops at the terminator just as
        // after a good number. A number too large for the type comes back as the maximum and fails
        // the limit, 70 * 1048576 = 73400320.
        if (arg.empty() || *end != '\0' || size > (70ull << 20))
            return err("log-size takes 0..73400320");
        std::lock_guard lock(ctx.state_mutex);
        ctx.state.log_size = size;
        return ok();
    }
    if (word == "fault") {
        std::string verb, arg;
        in >> verb >> arg;
        if (verb == "add") {
            std::string why;
            auto f = parse_fault(arg, &why);
            if (!f)
                return err(why);
            ctx.faults.add(std::move(*f));
            return ok();
        }
        if (verb == "clear") {
            // No word clears every fault; a given word is checked first, so a mistyped kind gets
            // an error and not a silent ok.
            if (arg.empty())
                ctx.faults.clear();
            else if (arg == "all" || kind_from_name(arg))
                ctx.faults.clear(arg);
            else
                return err("unknown kind '" + arg + "'");
            return ok();
        }
        if (verb == "list") {
            std::string out;
            auto written = ctx.faults.list();
            for (const auto& s : written)
                out += s + "\n";
            return out + ok(std::to_string(written.size()));
        }
        return err("fault add|clear|list");
    }
    return err("unknown command '" + word + "' (try help)");
}

control_channel::~control_channel() {
    stop();
}

bool control_channel::bind(const std::string& path, std::string* error) {
    sockaddr_un addr{};
    // The path must leave room for its terminator, which the copy below includes.
    if (path.size() >= sizeof addr.sun_path) {
        *error = "control socket path too long: " + path;
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A socket file left by an earlier run would make bind fail with "address already in use".
    unlink(path.c_str());
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd_, 8) != 0) {
        *error = "cannot listen on " + path + ": " + std::strerror(errno);
        return false;
    }
    // Set only once the socket listens, so stop does not unlink a path that was never taken over.
    path_ = path;
    return threads_.open(error);
}

void control_channel::start() {
    threads_.start([this] { loop(); });
}

void control_channel::stop() {
    // The threads go first because loop still uses fd_; closed earlier, its number could be reused
    // for another descriptor. fd_ and path_ are reset below so that the destructor's call does not
    // release them twice.
    threads_.stop();
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!path_.empty()) {
        unlink(path_.c_str());
        path_.clear();
    }
}

void control_channel::loop() {
    while (!ctx_.stop.raised()) {
        if (!threads_.wait_readable(fd_, -1))
            continue;
        int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Runs on this thread, so further clients wait in the listen queue. The descriptor stays
        // owned here, and serve must not close it.
        serve(client);
        close(client);
    }
}

// One client at a time, until it hangs up; a client that says nothing for
// long is let go so that the next one is served.
void control_channel::serve(int fd) {
    std::string pending;
    char buf[4096];
    while (!ctx_.stop.raised()) {
        if (!threads_.wait_readable(fd, 60000))
            return;
        ssize_t got = read(fd, buf, sizeof buf);
        if (got <= 0)
            return;
        pending.append(buf, size_t(got));
        size_t eol;
        // A read may end anywhere: "pi" and then "ng\nsta" answers ping and keeps "sta" for the
        // next read. A last line without a newline is dropped when the client hangs up.
        while ((eol = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::string reply = control_command(line, ctx_);
            for (size_t at = 0; at < reply.size();) {
                // send may take only part of a long reply, so the rest goes out from at.
                // MSG_NOSIGNAL makes a vanished client an error return here, not a SIGPIPE that
                // would end the process.
                ssize_t put = send(fd, reply.data() + at, reply.size() - at, MSG_NOSIGNAL);
                if (put <= 0)
                    return;
                at += size_t(put);
            }
        }
        // Complete lines are already gone, so this bounds only the unfinished one and keeps a
        // client that sends no newline from growing the buffer without end.
        if (pending.size() > control_line_max)
            return;
    }
}

} // namespace devsim
