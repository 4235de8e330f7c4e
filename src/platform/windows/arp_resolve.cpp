#include "platform/windows/arp_resolve.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/last_error.h"
#include "platform/windows/ip_helper_tables.h"

namespace swl {

namespace {

unsigned long system_send_arp(uint32_t dest, uint32_t source, void* mac, unsigned long* length) {
    return SendARP(dest, source, mac, length);
}

std::atomic<send_arp_call> send_arp{&system_send_arp};

bool on_host_subnet(uint32_t addr) {
    table_block<MIB_IPADDRTABLE> table = read_ip_addr_table();
    if (!table)
        return false;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPADDRROW& r = table->table[i];
        if (r.dwAddr != 0 && r.dwMask != 0 && (r.dwAddr & r.dwMask) == (addr & r.dwMask))
            return true;
    }
    return false;
}

} // namespace

void set_send_arp_for_test(send_arp_call call) {
    send_arp.store(call ? call : &system_send_arp);
}

bool hw_address_from_table(uint32_t addr, uint8_t mac[6]) {
    table_block<MIB_IPNETTABLE> table = read_ip_net_table();
    if (!table)
        return false;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPNETROW& r = table->table[i];
        if (r.dwAddr == addr && r.dwPhysAddrLen == 6 &&
            (r.dwType == MIB_IPNET_TYPE_DYNAMIC || r.dwType == MIB_IPNET_TYPE_STATIC)) {
            std::memcpy(mac, r.bPhysAddr, 6);
            return true;
        }
    }
    return false;
}

namespace {

// True when the network is to be asked for addr; else `resolved` says
// whether the table held its row (in mac), false with the last error set for
// an address on no host subnet.
bool must_ask(uint32_t addr, uint8_t mac[6], bool& resolved) {
    std::memset(mac, 0, 6);
    resolved = hw_address_from_table(addr, mac);
    if (resolved)
        return false;
    if (!on_host_subnet(addr)) {
        set_last_error(ERROR_NOT_FOUND);
        return false;
    }
    return true;
}

// SendARP's result: NO_ERROR with the six bytes in mac, or the error.
DWORD ask_network(uint32_t addr, uint8_t mac[6]) {
    ULONG buffer[2] = {};
    ULONG length = 6;
    const DWORD rc = send_arp.load()(addr, 0, buffer, &length);
    if (rc != NO_ERROR)
        return rc;
    if (length != 6)
        return ERROR_BAD_LENGTH;
    std::memcpy(mac, buffer, 6);
    return NO_ERROR;
}

// One bounded question: the caller and its worker share it, so the worker's
// late answer lands here, never in the caller's memory.
struct arp_question {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;   // guarded by lock
    DWORD rc = NO_ERROR; // guarded by lock
    uint8_t mac[6] = {}; // guarded by lock
};

// Workers whose SendARP is still out, answered in time or not: SendARP can
// take seconds for a silent neighbour, so their number is bounded.
constexpr int arp_workers_max = 16;
std::atomic<int> arp_workers{0};

} // namespace

bool resolve_hw_address(uint32_t addr, uint8_t mac[6]) {
    bool resolved = false;
    if (!must_ask(addr, mac, resolved))
        return resolved;
    const DWORD rc = ask_network(addr, mac);
    if (rc != NO_ERROR) {
        std::memset(mac, 0, 6);
        set_last_error(static_cast<int>(rc));
        return false;
    }
    return true;
}

bool resolve_hw_address_within(uint32_t addr, uint8_t mac[6], int wait_ms) {
    bool resolved = false;
    if (!must_ask(addr, mac, resolved))
        return resolved;
    if (arp_workers.fetch_add(1) >= arp_workers_max) {
        --arp_workers;
        set_last_error(ERROR_BUSY);
        return false;
    }
    std::shared_ptr<arp_question> q;
    try {
        q = std::make_shared<arp_question>();
        std::thread([q, addr] {
            uint8_t found[6] = {};
            const DWORD rc = ask_network(addr, found);
            {
                std::lock_guard hold(q->lock);
                q->rc = rc;
                std::memcpy(q->mac, found, 6);
                q->done = true;
            }
            q->answered.notify_all();
            --arp_workers;
        }).detach();
    } catch (...) {
        --arp_workers;
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    std::unique_lock hold(q->lock);
    if (!q->answered.wait_for(hold, std::chrono::milliseconds(wait_ms), [&] { return q->done; })) {
        set_last_error(ERROR_TIMEOUT); // the worker's answer, when it comes, is dropped with q
        return false;
    }
    if (q->rc != NO_ERROR) {
        set_last_error(static_cast<int>(q->rc));
        return false;
    }
    std::memcpy(mac, q->mac, 6);
    return true;
}

} // namespace swl
