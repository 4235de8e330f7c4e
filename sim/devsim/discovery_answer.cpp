/*
 * Recognises a discovery probe by its framing and builds the answer from the device's settings and
 * identity. discovery_answer has is_probe check the whole datagram before it reads fixed offsets
 * in it, then hands the message to plan_reply, which applies the faults and encodes it. The device
 * state is read and not changed.
 */
#include "discovery_answer.h"

#include "codec/tags.h"
#include "codec/tlv.h"

namespace devsim {
namespace {

const swl::tlv_elem* probe_container(const swl::tlv_elem* root) {
    const swl::tlv_elem* c = swl::tlv_first_child(root);
    if (c == nullptr || c->next != nullptr || c->tag != swl::tag_discovery)
        return nullptr;
    return c;
}

} // namespace

bool is_probe(const uint8_t* datagram, size_t size) {
    // 16 bytes hold two headers of tag and length, the root's and the container's.
    if (size < 16 || swl::read_le32(datagram) != swl::tag_root)
        return false;
    uint32_t length = swl::read_le32(datagram + 4);
    // Widened to 64 bits so that the sum cannot wrap: 0xffffffff + 8 would be 7 in 32 bits.
    if (uint64_t(length) + 8 != size)
        return false;
    swl::tlv_ptr root(swl::tlv_new());
    if (!root || swl::tlv_set(root.get(), swl::tag_root, length, datagram + 8) != 0)
        return false;
    return probe_container(root.get()) != nullptr;
}

std::optional<reply_plan> discovery_answer(const uint8_t* datagram, size_t size,
                                           const device_state& st,
                                           const std::vector<fault>& faults) {
    if (!is_probe(datagram, size))
        return std::nullopt;
    // A 40-byte probe is three 8-byte headers and a 16-byte id at offset 24. A probe with another
    // layout is still answered, but without a session id.
    reply_message a{swl::tag_discovery, {}};
    // Echo the probe's random bytes: a prober may match answers to probes.
    if (size == 40 && swl::read_le32(datagram + 16) == swl::tag_session_id &&
        swl::read_le32(datagram + 20) == 16)
        a.add(swl::tag_session_id, std::vector<uint8_t>(datagram + 24, datagram + 40));
    a.add_ipv4_net(swl::tag_ip, st.net.ip)
        .add_ipv4_net(swl::tag_netmask, st.net.netmask)
        .add_ipv4_net(swl::tag_gateway, st.net.gateway)
        .add_ipv4_net(swl::tag_dns, st.net.dns1)
        .add_ipv4_net(swl::tag_dns2, st.net.dns2)
        .add_le32(swl::tag_disc_word, st.id.disc_word)
        .add_text(swl::tag_serial, st.id.serial)
        .add(swl::tag_mac, {st.id.mac.begin(), st.id.mac.end()})
        .add_text(swl::tag_model, st.id.model)
        .add_text(swl::tag_aux_text, st.id.aux_text)
        .add_text(swl::tag_name, st.id.name)
        .add_text(swl::tag_location, st.id.location)
        .add_ipv4_net(swl::tag_host, st.id.host)
        .add_byte(swl::tag_ipflag, st.net.ipflag)
        .add_le16(swl::tag_config_port, st.id.config_port);
    // No leaf above uses tag_data, so a data-size fault appends one here.
    return plan_reply(std::move(a), faults, swl::tag_data);
}

} // namespace devsim
