// The firmware-device registry: the MAC text of each device address that a
// firmware upgrade was started for, read by the progress reporter. Made at
// start-up, kept until the process ends; every access holds fw_device_lock.
#pragma once

#include <atomic>
#include <mutex>

#include "containers/record_tree.h"

namespace swl {

// One record of fw_device_tree, keyed by the address text.
struct fw_device {
    char address[16]; // at most 15 characters, zero-filled after them
    char mac[13];     // at most 12 characters, zero-filled after them
};
static_assert(sizeof(fw_device) == 29);

extern std::atomic<record_tree*> fw_device_tree;
extern std::mutex fw_device_lock;

// Start-up: makes the tree once; later calls keep it. True when it exists.
bool fw_device_registry_create();

} // namespace swl
