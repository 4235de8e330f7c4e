#include <cstdint>

#include "codec/tags.h"
#include "ops/command_step.h"
#include "ops/management.h"
#include "status.h"
#include "transport/result_rules.h"
#include "transport/session_sequence.h"

namespace swl {

namespace {

// Container 0x1010830 over the six settings, or nullptr when one does not form.
tlv_ptr network_request(const network_record& rec) {
    tlv_list_ptr children(build_network_settings(rec));
    tlv_ptr request(tlv_new());
    if (!children || !request || tlv_set_children(request.get(), tag_network, children.get()) != 0)
        return nullptr;
    children.release(); // NOLINT(bugprone-unused-return-value): the element owns it now
    return request;
}

} // namespace

network_record fill_network_record(const char* address, const char* netmask, const char* gateway,
                                   const char* dns1, const char* dns2, uint8_t ipflag) {
    network_record rec{};
    const char* texts[5] = {address, netmask, gateway, dns1, dns2};
    for (int f = net_address; f <= net_dns2; ++f) {
        network_set_text(rec, network_field(f), texts[f], text_length(texts[f]));
        // A missing text is no address: it must not go out as 0.0.0.0, which
        // the device would take as a setting.
        if (!texts[f])
            rec.text_length[f] = UINT32_MAX;
    }
    rec.ipflag = ipflag;
    return rec;
}

int cmd_modify_network(const char* host, int port, const char* user, const char* password,
                       const network_record& rec, int timeout) {
    session_id id;
    if (int rc = open_session(host, port, user, password, timeout, timeout, id); rc < 0)
        return rc;
    tlv_ptr request = network_request(rec);
    if (!request)
        return st_fail;
    return run_command(host, port, request.get(), id, timeout, plain_result_rule, tag_network);
}

} // namespace swl
