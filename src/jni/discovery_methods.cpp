// Discovery: broadcast search, range and list sweeps, the information query.
// The broadcast search and the information query come first; the range and
// list sweeps follow. A port outside 1..65535 or a refused text gives -1
// before any socket, pin or probe.
#include <jni.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "discovery/copy_list_entry.h"
#include "discovery/get_info.h"
#include "discovery/interface_search.h"
#include "discovery/unicast_search.h"
#include "host/host_binding.h"
#include "host/jni_holders.h"
#include "host/log.h"
#include "jni/java_arguments.h"

extern "C" {

// Java entry points that search for devices or query a single one. The three searches and the list
// sweep's range counterpart must pass bind_search_method before they start, because their records
// go to host_object through search_method and not to the calling object. The single query instead
// looks for get_info_callback on the caller and delivers its answer on the same thread before
// returning. Both sweeps fill a sweep_texts, one from a range and one from an array, and end in
// unicast_search, with the texts held in the method's own frame until it returns.
JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1search_1device(
    JNIEnv* env, jobject self, jint port) {
    return swl::call_guarded([&] {
        if (!swl::port_in_range(port))
            return -1;
        if (swl::bind_search_method(env, self) != 0)
            return -1;
        return swl::interface_search(port, nullptr);
    });
}

JNIEXPORT jint JNICALL
Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1search_1device_1by_1network_1interfaces(
    JNIEnv* env, jobject self, jint port, jobjectArray interface_addresses, jint interface_count) {
    return swl::call_guarded([&] {
        if (!swl::port_in_range(port))
            return -1;
        if (swl::bind_search_method(env, self) != 0)
            return -1;
        // Each element's text is copied and released at once, so a long
        // array never holds more than one local reference.
        const jsize n = swl::array_length(env, interface_addresses);
        // Sized by the array itself and not by interface_count, which the host passes separately.
        // A null element stays an empty optional, so it can be told from an empty string.
        std::vector<std::optional<std::string>> entries(static_cast<size_t>(n));
        for (jsize i = 0; i < n; ++i) {
            swl::scoped_array_text element(env, interface_addresses, i);
            // One refused element ends the whole call before the search starts, whatever the other
            // elements hold.
            if (element.refused())
                return -1;
            if (element.c_str() != nullptr)
                entries[size_t(i)] = std::string(element.c_str());
        }
        return swl::search_by_interface_list(port, entries, interface_count);
    });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1device_1get_1info(
    JNIEnv* env, jobject self, jstring device, jint port, jstring mac, jstring iface,
    jint timeout) {
    return swl::call_guarded([&] {
        // Tested before the arguments are converted and before the query is made, since an answer
        // would have no method to go to.
        if (!swl::has_callback(env, self, "get_info_callback")) {
            swl::host_log("miss get_info_callback\n");
            return -1;
        }
        swl::java_text device_chars(env, device);
        swl::java_text mac_chars(env, mac);
        swl::java_text iface_chars(env, iface);
        if (!swl::port_in_range(port) || swl::any_refused(device_chars, mac_chars, iface_chars))
            return -1;
        // A buffer in this frame is enough, because deliver_on_caller copies the bytes into a Java
        // array before it returns.
        uint8_t text[swl::device_info_room];
        const int rc = swl::get_info_pinned(text, sizeof text, device_chars.c_str(), port,
                                            mac_chars.c_str(), iface_chars.c_str(), timeout);
        // A positive rc is the length of the answer in text and also the method's result. With 0
        // or a negative value the host gets the result but no callback.
        if (rc > 0)
            swl::deliver_on_caller(env, text, rc);
        return rc;
    });
}

JNIEXPORT jint JNICALL Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1unicast_1search(
    JNIEnv* env, jobject self, jstring start_address, jstring end_address, jint port,
    jint /*unused*/, jint ping_wait) {
    return swl::call_guarded([&] {
        // Declared outside the block below so that the texts last through the sweep, while the
        // converted start and end strings are freed before it begins.
        swl::sweep_texts texts;
        {
            swl::java_text start_chars(env, start_address);
            swl::java_text end_chars(env, end_address);
            if (!swl::port_in_range(port) || swl::any_refused(start_chars, end_chars))
                return -1;
            // text() is an empty string for a null argument, where c_str() would pass a null
            // pointer to %s. make_range_texts gets c_str(), so it still sees the null.
            swl::host_log("%s\n", start_chars.text());
            swl::host_log("%s\n", end_chars.text());
            if (swl::make_range_texts(start_chars.c_str(), end_chars.c_str(), texts) != 0)
                return -1;
            // Bound after the range is accepted, so a rejected range leaves search_method as it
            // was.
            if (swl::bind_search_method(env, self) != 0)
                return -1;
        }
        return swl::unicast_search(texts.list(), texts.count(), port, ping_wait);
    });
}

JNIEXPORT jint JNICALL
Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_dll_1unicast_1search_1by_1list(
    JNIEnv* env, jobject self, jobjectArray address_list, jint port, jint ping_wait) {
    return swl::call_guarded([&] {
        if (!swl::port_in_range(port))
            return -1;
        if (swl::bind_search_method(env, self) != 0)
            return -1;
        const jsize n = swl::array_length(env, address_list);
        swl::sweep_texts texts;
        // One room per array element, so room i belongs to element i throughout.
        if (!texts.allocate(static_cast<size_t>(n)))
            return -1;
        // One element's local reference at a time, however long the list.
        for (jsize i = 0; i < n; ++i) {
            swl::scoped_array_text element(env, address_list, i);
            if (element.refused())
                return -1;
            if (element.c_str() != nullptr)
                swl::copy_list_entry({texts.room(static_cast<size_t>(i)), swl::sweep_text_room},
                                     static_cast<int>(i), element.c_str());
        }
        // A separate loop, so a refused element returns before any of the list is logged, and the
        // lines show the texts as the sweep receives them, not as Java passed them.
        for (jsize i = 0; i < n; ++i)
            swl::host_log("[dll_1unicast_1search_1by_1list()] iplist[%d] = %s\n",
                          static_cast<int>(i), texts.list()[i]);
        // The sweep gets pointers into texts, which stays alive here until the call returns.
        return swl::unicast_search(texts.list(), texts.count(), port, ping_wait);
    });
}

} // extern "C"
