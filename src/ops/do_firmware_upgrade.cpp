#include "ops/do_firmware_upgrade.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "arp/neighbour_pin.h"
#include "codec/tags.h"
#include "codec/tlv.h"
#include "ops/fw_device_registry.h"
#include "ops/fw_progress_sink.h"
#include "ops/open_for_reading.h"
#include "status.h"
#include "transport/cmd_exchange_with_file.h"
#include "transport/result_rules.h"
#include "transport/session_sequence.h"
#include "transport/stream_upload.h"

namespace swl {

namespace {

// Devices with an upgrade between its checks and its return. A second one
// for the same device would replace the first's registry entries and splice
// two images into one body, so it is refused before it sends anything.
std::mutex running_lock;
// Guarded by running_lock and keyed by the device text exactly as given, so two spellings of one
// address count as two devices.
std::set<std::string> running;

// Holds a device's place in the set for the length of a scope. The creator must ask held() before
// going on, since a refused claim is still a valid object.
class running_upgrade {
  public:
    explicit running_upgrade(const char* device) : device_(device) {
        std::lock_guard<std::mutex> hold(running_lock);
        // Both tests run under one lock, so two threads cannot both win. With a source already
        // registered nothing is inserted; otherwise insert reports false for a device that is
        // already there.
        held_ = !upload_source_registered(device) && running.insert(device_).second;
    }
    ~running_upgrade() {
        // A refused claim must not erase the entry, which belongs to the upgrade still running.
        if (!held_)
            return;
        std::lock_guard<std::mutex> hold(running_lock);
        running.erase(device_);
    }
    // A copy would erase the same entry a second time, perhaps after another upgrade had claimed
    // it.
    running_upgrade(const running_upgrade&) = delete;
    running_upgrade& operator=(const running_upgrade&) = delete;
    bool held() const { return held_; }

  private:
    std::string device_;
    bool held_ = false;
};

// The caller must have checked that both texts are shorter than their fields. The record starts
// zeroed, so the bytes after each copy end the text.
bool register_fw_device(const char* device, const char* mac) {
    fw_device record{};
    std::memcpy(record.address, device, std::strlen(device));
    std::memcpy(record.mac, mac, std::strlen(mac));
    std::lock_guard<std::mutex> hold(fw_device_lock);
    return tree_insert(fw_device_tree.load(), &record) == 0;
}

// Container 0x1010880: the session leaf, then the empty data leaf that the
// image continues.
tlv_ptr build_firmware_request(const session_id& id) {
    tlv_ptr request(tlv_new());
    tlv_ptr session(tlv_new());
    tlv_ptr data(tlv_new());
    tlv_list_ptr list(tlv_list_new());
    if (!request || !session || !data || !list ||
        tlv_set(session.get(), tag_session_id, session_id_size, id.bytes) != 0 ||
        tlv_set(data.get(), tag_data, 0, nullptr) != 0)
        return nullptr;
    // The order matters: the data leaf has to be last, because the image's bytes follow it
    // directly in the body.
    tlv_append(list.get(), session.release());
    tlv_append(list.get(), data.release());
    if (tlv_set_children(request.get(), tag_firmware, list.get()) != 0)
        return nullptr;
    list.release(); // NOLINT(bugprone-unused-return-value): the element owns it now
    return request;
}

} // namespace

int firmware_upgrade(const char* device, int port, const char* mac, const char* iface,
                     const char* user, const char* password, const char* path, int timeout) {
    device = device ? device : "";
    mac = mac ? mac : "";
    // Never cut into a key that two devices would share.
    if (std::strlen(device) >= sizeof fw_device{}.address ||
        std::strlen(mac) >= sizeof fw_device{}.mac)
        return st_fail;
    running_upgrade claim(device);
    if (!claim.held())
        return st_fail;
    if (!register_fw_device(device, mac))
        return st_fail;

    neighbour_pin pin(device, mac, iface, timeout);
    if (pin.status() != st_ok)
        return pin.status();
    return do_firmware_upgrade(device, port, path, user, password, timeout);
}

int do_firmware_upgrade(const char* device, int port, const char* path, const char* user,
                        const char* password, int timeout) {
    bool not_regular = false;
    // The image is opened and measured before the login, so an unusable file sends no traffic. A
    // path that is not a regular file gives -40, other failures to open give -1.
    read_file_ptr image = open_for_reading(path, &not_regular);
    if (!image)
        return not_regular ? st_no_request : st_fail;
    uint64_t size = 0;
    if (!measure_file(image.get(), size))
        return st_no_request;
    if (size > max_streamed_file(firmware_request_size))
        return st_too_large;

    session_id id;
    if (int rc = open_session(device, port, user, password, timeout, timeout, id); rc < 0)
        return rc;
    tlv_ptr request = build_firmware_request(id);
    if (!request)
        return st_fail;

    tlv_elem* raw = nullptr;
    // The image is read during this call, so its holder must stay open until the exchange returns.
    if (int rc = cmd_exchange_with_file(&raw, device, port, request.get(), image.get(), id, timeout,
                                        &fw_progress_sink);
        rc != st_ok)
        return rc;
    tlv_ptr reply(raw);
    // Stays 0 when the reply has another tag. Unlike the import, a positive result is returned
    // unchanged.
    int result = 0;
    if (reply->tag == tag_firmware)
        last_result_value(reply.get(), &result);
    return result;
}

} // namespace swl
