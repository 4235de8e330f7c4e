// What sim/site run hands a test in its environment: single values
// (SWL_SITE_PORT, SWL_SITE_USER...) and the devices' table, a tab-separated
// file whose first line, after its '#', names the columns.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace site_env {

inline std::string site_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// One device's row, by column name.
using row = std::map<std::string, std::string>;

inline std::vector<row> device_rows() {
    auto split = [](const std::string& s) {
        std::vector<std::string> f;
        std::stringstream in(s);
        for (std::string x; std::getline(in, x, '\t');)
            f.push_back(x);
        return f;
    };
    std::ifstream tsv(site_value("SWL_SITE_DEVICES_TSV"));
    std::string line;
    std::vector<std::string> head;
    if (std::getline(tsv, line))
        head = split(line.substr(1));
    std::vector<row> out;
    while (std::getline(tsv, line)) {
        const std::vector<std::string> f = split(line);
        row r;
        for (size_t i = 0; i < head.size() && i < f.size(); ++i)
            r[head[i]] = f[i];
        out.push_back(r);
    }
    return out;
}

// One line to a device's control socket (the `control` column); the whole
// reply, which the device ends with "ok ..." or "err ...".
inline std::string control_reply(const std::string& socket_path, const std::string& command) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    std::string reply;
    const std::string line = command + "\n";
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        write(fd, line.data(), line.size()) == ssize_t(line.size())) {
        shutdown(fd, SHUT_WR);
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            reply.append(buf, size_t(n));
    }
    close(fd);
    return reply;
}

} // namespace site_env
