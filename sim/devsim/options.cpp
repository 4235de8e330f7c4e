#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <openssl/tls1.h>

#include "faults.h"

namespace devsim {
namespace {

// The whole text must be a number from 1 to 65535: "443x" leaves end at the x and fails, and
// "65536" fails the range test. port is written only on success.
bool parse_port(const std::string& text, uint16_t& port) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v == 0 || v > 65535)
        return false;
    port = uint16_t(v);
    return true;
}

// Unlike parse_port this accepts 0, and max itself is allowed. A number too large for strtoull
// comes back as the largest value, so it fails against a smaller max.
bool parse_size(const std::string& text, uint64_t& out, uint64_t max) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v > max)
        return false;
    out = v;
    return true;
}

} // namespace

std::string usage_text() {
    return "usage: vorn-devsim --ip A.B.C.D [--port 443] [--disc-port 50000]\n"
           "  --cert dev.pem --key dev.key [--cert-untrusted u.pem --key-untrusted u.key]\n"
           "  [--cert-wrongname w.pem --key-wrongname w.key] [--tls-legacy 1.0|1.1|1.2]\n"
           "  --mac 02:5e:00:00:01:0b [--model M] [--name N] [--location L] [--serial S]\n"
           "  [--user admin] [--password admin] [--netmask M] [--gateway G]\n"
           "  [--control /path/dev.sock] [--record-dir DIR] [--fault FAULT]...\n"
           "  [--log-size BYTES] [--config-file F] [--workers N]\n";
}

// Separators are dropped wherever they stand, so "02-5E-00-00-01-0b" becomes "025E0000010b" and is
// read two digits at a time. On failure, mac may already hold the leading bytes.
bool parse_mac(const std::string& text, std::array<uint8_t, 6>& mac) {
    std::string digits;
    for (char c : text)
        if (c != ':' && c != '-')
            digits += c;
    if (digits.size() != 12)
        return false;
    for (size_t i = 0; i < 6; ++i) {
        char* end = nullptr;
        std::string byte = digits.substr(2 * i, 2);
        unsigned long v = std::strtoul(byte.c_str(), &end, 16);
        // strtoul takes a sign or a leading space, so "+5" would otherwise pass as the byte 5.
        if (*end != '\0' || byte.find_first_of("+- ") != std::string::npos)
            return false;
        mac[i] = uint8_t(v);
    }
    return true;
}

namespace {

bool parse_tls_legacy(const std::string& v, int& version) {
    if (v == "1.0")
        version = TLS1_VERSION;
    else if (v == "1.1")
        version = TLS1_1_VERSION;
    else if (v == "1.2")
        version = TLS1_2_VERSION;
    else
        return false;
    return true;
}

} // namespace

bool parse_options(int argc, char** argv, options& o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            *error = usage_text();
            return false;
        }
        if (i + 1 >= argc) {
            *error = flag + " needs a value";
            return false;
        }
        std::string v = argv[++i];
        bool good = true;
        if (flag == "--ip")
            o.ip = v;
        else if (flag == "--port")
            good = parse_port(v, o.port);
        else if (flag == "--disc-port")
            good = parse_port(v, o.disc_port);
        else if (flag == "--cert")
            o.cert.cert = v;
        else if (flag == "--key")
            o.cert.key = v;
        else if (flag == "--cert-untrusted")
            o.untrusted.cert = v;
        else if (flag == "--key-untrusted")
            o.untrusted.key = v;
        else if (flag == "--cert-wrongname")
            o.wrongname.cert = v;
        else if (flag == "--key-wrongname")
            o.wrongname.key = v;
        else if (flag == "--tls-legacy")
            good = parse_tls_legacy(v, o.tls_legacy);
        else if (flag == "--mac")
            o.mac = v;
        else if (flag == "--model")
            o.model = v;
        else if (flag == "--name")
            o.name = v;
        else if (flag == "--location")
            o.location = v;
        else if (flag == "--serial")
            o.serial = v;
        else if (flag == "--user")
            o.user = v;
        else if (flag == "--password")
            o.password = v;
        else if (flag == "--netmask")
            o.netmask = v;
        else if (flag == "--gateway")
            o.gateway = v;
        else if (flag == "--control")
            o.control = v;
        else if (flag == "--record-dir")
            o.record_dir = v;
        else if (flag == "--fault")
            o.faults.push_back(v);
        else if (flag == "--log-size")
            good = parse_size(v, o.log_size, max_data_size);
        else if (flag == "--config-file")
            o.config_file = v;
        else if (flag == "--workers") {
            uint64_t n = 0;
            good = parse_size(v, n, 64) && n > 0;
            o.workers = unsigned(n);
        } else {
            *error = "unknown option " + flag + "\n" + usage_text();
            return false;
        }
        if (!good) {
            *error = "bad value for " + flag + ": " + v;
            return false;
        }
    }
    if (o.ip.empty() || o.cert.cert.empty() || o.cert.key.empty() || o.mac.empty()) {
        *error = "--ip, --cert, --key and --mac are required\n" + usage_text();
        return false;
    }
    if (o.untrusted.cert.empty() != o.untrusted.key.empty() ||
        o.wrongname.cert.empty() != o.wrongname.key.empty()) {
        *error = "each extra certificate needs its key";
        return false;
    }
    for (const auto& written : o.faults) {
        std::string why;
        if (!parse_fault(written, &why)) {
            *error = "--fault " + written + ": " + why;
            return false;
        }
    }
    return true;
}

// Takes and returns addresses in host byte order, hence the ntohl on both. The first IPv4 entry
// with this address decides.
std::optional<uint32_t> interface_netmask(uint32_t ip) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<uint32_t> mask;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs can list entries without an address, and the family must be known before the
        // cast to sockaddr_in.
        if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET)
            continue;
        auto* a = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
        if (ntohl(a->sin_addr.s_addr) == ip) {
            mask = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
            break;
        }
    }
    freeifaddrs(list);
    return mask;
}

bool initial_state(const options& o, device_state& st, std::string* error) {
    auto ip = parse_ipv4(o.ip), gw = parse_ipv4(o.gateway);
    std::optional<uint32_t> mask = 0xffffff00u;
    if (!o.netmask.empty())
        mask = parse_ipv4(o.netmask);
    else if (ip)
        mask = interface_netmask(*ip).value_or(0xffffff00u);
    if (!ip || !mask || !gw) {
        *error = "--ip, --netmask and --gateway take dotted IPv4 addresses";
        return false;
    }
    if (!parse_mac(o.mac, st.id.mac)) {
        *error = "--mac takes six hexadecimal bytes";
        return false;
    }
    // An empty user name is refused, but an empty password is allowed.
    if (o.user.empty() || o.user.size() > account_text_max ||
        o.password.size() > account_text_max) {
        *error = "--user and --password take at most 16 characters";
        return false;
    }
    st.net = network_settings{*ip, *mask, *gw, 0, 0, 0};
    st.id.model = o.model;
    st.id.name = o.name;
    st.id.location = o.location;
    st.id.serial = o.serial;
    st.id.config_port = o.port;
    st.accounts = {account{o.user, o.password, 1, 1}};
    st.log_size = o.log_size;
    if (!o.config_file.empty()) {
        std::ifstream in(o.config_file, std::ios::binary);
        if (!in) {
            *error = "cannot read " + o.config_file;
            return false;
        }
        // The file's bytes are taken unchanged; binary mode and the stream buffer iterators keep
        // line ends and white space.
        st.config.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
        // The netmask line shows the mask chosen above, not the option, which may be empty.
        std::string text = "hostname=" + o.name + "\nlocation=" + o.location +
                           "\nmodel=" + o.model + "\nserial=" + o.serial + "\nip=" + o.ip +
                           "\nnetmask=" + ipv4_text(*mask) + "\n";
        st.config.assign(text.begin(), text.end());
    }
    return true;
}

} // namespace devsim
