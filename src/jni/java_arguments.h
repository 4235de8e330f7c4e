// Checks that every native method makes of its plain arguments before any
// pin, socket or traffic, and the texts and ARP bracket the single-device
// commands share, so each method reads: convert, check, run its worker.
#pragma once

#include <jni.h>

#include "arp/neighbour_pin.h"
#include "host/jni_holders.h"

namespace swl {

// A TCP or UDP port: 1..65535. Anything else is refused with -1, never cut
// to 16 bits or left for libcurl to reject after the ARP pin.
constexpr bool port_in_range(jint port) {
    return port >= 1 && port <= 65535;
}

// The texts every single-device command takes: the device, the MAC to pin
// it to, the host interface, and the login.
struct device_texts {
    device_texts(JNIEnv* env, jstring device_s, jstring mac_s, jstring iface_s, jstring user_s,
                 jstring password_s)
        : device(env, device_s), mac(env, mac_s), iface(env, iface_s), user(env, user_s),
          password(env, password_s) {}

    java_text device, mac, iface, user, password;
};

// -1 for a port outside 1..65535 or any refused text, the device's own or a
// method's further ones; 0 when the command may go on.
template <typename... More>
int check_arguments(jint port, const device_texts& t, const More&... more) {
    if (!port_in_range(port) || any_refused(t.device, t.mac, t.iface, t.user, t.password, more...))
        return -1;
    return 0;
}

// As check_arguments, then -40 for a refused path (a file method's own
// argument, converted as a path or as a text).
template <typename Path>
int check_file_arguments(jint port, const device_texts& t, const Path& path) {
    if (int rc = check_arguments(port, t); rc != 0)
        return rc;
    return path.refused() ? -40 : 0;
}

// Runs `worker` while the device's address is pinned to its MAC; the pin's
// status instead when another command's pin held the address too long.
// A status, as the workers give it (jint is a long on Windows).
template <typename Worker> int run_pinned(const device_texts& t, jint timeout, Worker&& worker) {
    neighbour_pin pin(t.device.c_str(), t.mac.c_str(), t.iface.c_str(), timeout);
    if (pin.status() != 0)
        return pin.status();
    return worker();
}

} // namespace swl
