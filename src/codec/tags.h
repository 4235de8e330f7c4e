// Every tag the library sends or reads. Top byte 0x01 (except the root);
// bit 0x10000 marks a container; bits 12..15 are an instance number.
#pragma once
#include <cstdint>

namespace swl {

constexpr uint32_t tag_root = 0x564F524E; // "NROV" on the wire

// containers
constexpr uint32_t tag_discovery = 0x1010800;
constexpr uint32_t tag_handshake = 0x1010810;
constexpr uint32_t tag_login = 0x1010820;
constexpr uint32_t tag_network = 0x1010830;
constexpr uint32_t tag_info = 0x1010840;
constexpr uint32_t tag_config_import = 0x1010850;
constexpr uint32_t tag_config_export = 0x1010860;
constexpr uint32_t tag_partial_import = 0x1010870;
constexpr uint32_t tag_firmware = 0x1010880;
constexpr uint32_t tag_add_account = 0x1010890;
constexpr uint32_t tag_modify_account = 0x10108a0;
constexpr uint32_t tag_remove_account = 0x10108b0;
constexpr uint32_t tag_register = 0x10108c0;
constexpr uint32_t tag_always_session = 0x1010920; // takes the session even when empty
constexpr uint32_t tag_debug_logs = 0x1010980;

// leaves
constexpr uint32_t tag_session_id = 0x1000000;
constexpr uint32_t tag_result = 0x1000001;
constexpr uint32_t tag_export_selector = 0x1000002;
constexpr uint32_t tag_ip = 0x1000010;
constexpr uint32_t tag_netmask = 0x1000011;
constexpr uint32_t tag_gateway = 0x1000012;
constexpr uint32_t tag_dns = 0x1000013;
constexpr uint32_t tag_dns2 = 0x1001013; // second instance of tag_dns
constexpr uint32_t tag_user = 0x1000020;
constexpr uint32_t tag_password = 0x1000021;
constexpr uint32_t tag_second_password = 0x1000121;
constexpr uint32_t tag_attr1 = 0x1000022;
constexpr uint32_t tag_attr2 = 0x1000023;
constexpr uint32_t tag_disc_word = 0x1000031;
constexpr uint32_t tag_serial = 0x1000032;
constexpr uint32_t tag_mac = 0x1000033;
constexpr uint32_t tag_model = 0x1000034;
constexpr uint32_t tag_aux_text = 0x1000036;
constexpr uint32_t tag_aux_text_alt = 0x100036;
constexpr uint32_t tag_name = 0x1000037;
constexpr uint32_t tag_location = 0x1000038;
constexpr uint32_t tag_host = 0x1000039;
constexpr uint32_t tag_ipflag = 0x100003a;
constexpr uint32_t tag_config_port = 0x100003b;
constexpr uint32_t tag_data = 0x1000050;
constexpr uint32_t tag_log_data = 0x1000051;
constexpr uint32_t tag_info_text = 0x1000060;
constexpr uint32_t tag_register_value = 0x1000070;

constexpr uint32_t tag_instance_mask = 0xFFFF0FFF; // clears bits 12..15

} // namespace swl
