// What sim/site run hands a test in its environment: single values
// (SWL_SITE_PORT, SWL_SITE_USER...) and the devices' table, a tab-separated
// file whose first line, after its '#', names the columns.
#pragma once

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

} // namespace site_env
