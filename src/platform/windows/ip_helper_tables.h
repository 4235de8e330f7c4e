// The IP Helper tables as this folder reads them: a sizing query, then the
// real read into one block of that size, sorted by the system.
#pragma once

#include <winsock2.h>
#include <iphlpapi.h>

#include <memory>

namespace swl {

struct free_block {
    void operator()(void* p) const;
};
template <typename T> using table_block = std::unique_ptr<T, free_block>;

// nullptr with the last error set when the table cannot be read.
table_block<MIB_IPADDRTABLE> read_ip_addr_table();
table_block<MIB_IPNETTABLE> read_ip_net_table();

} // namespace swl
