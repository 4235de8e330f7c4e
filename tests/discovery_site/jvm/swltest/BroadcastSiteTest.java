package swltest;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.function.Predicate;
import java.util.function.UnaryOperator;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Broadcast discovery through the real library in the host namespace of a
 * two-bridge site (odd devices on eth0, even ones on eth1). Each device
 * answers the probe in its own way (the table below); every search is
 * checked against the exact records the answering devices must give.
 */
class BroadcastSiteTest {
    /** The fields of one VORN_DEV record, in their order. */
    record Fields(String ip, String model, String mac, String host, String serial, String netmask,
                  String gateway, String dns1, String dns2, String ipflag, String name,
                  String location, String configPort) {
        String text() {
            return "<VORN_DEV><ip><![CDATA[" + ip + "]]></ip><model><![CDATA[" + model
                + "]]></model><mac><![CDATA[" + mac + "]]></mac><host><![CDATA[" + host
                + "]]></host><serial><![CDATA[" + serial + "]]></serial><status><![CDATA[0]]></status>"
                + "<netmask><![CDATA[" + netmask + "]]></netmask><gateway><![CDATA[" + gateway
                + "]]></gateway><dns1><![CDATA[" + dns1 + "]]></dns1><dns2><![CDATA[" + dns2
                + "]]></dns2><svrflag><![CDATA[1]]></svrflag><ipflag><![CDATA[" + ipflag
                + "]]></ipflag><name><![CDATA[" + name + "]]></name><location><![CDATA[" + location
                + "]]></location><Version>2</Version><configPort>" + configPort
                + "</configPort></VORN_DEV>";
        }

        Fields model(String v) { return new Fields(ip, v, mac, host, serial, netmask, gateway, dns1, dns2, ipflag, name, location, configPort); }
        Fields host(String v) { return new Fields(ip, model, mac, v, serial, netmask, gateway, dns1, dns2, ipflag, name, location, configPort); }
        Fields dns2(String v) { return new Fields(ip, model, mac, host, serial, netmask, gateway, dns1, v, ipflag, name, location, configPort); }
        Fields name(String v) { return new Fields(ip, model, mac, host, serial, netmask, gateway, dns1, dns2, ipflag, v, location, configPort); }
        Fields location(String v) { return new Fields(ip, model, mac, host, serial, netmask, gateway, dns1, dns2, ipflag, name, v, configPort); }
    }

    /** How one device answers, and the record it must give (null: none). */
    record Answer(String name, int device, List<String> faults, UnaryOperator<Fields> expect) {}

    static final UnaryOperator<Fields> AS_SENT = f -> f;
    static final UnaryOperator<Fields> DROPPED = null;

    static Answer answer(String name, int device, UnaryOperator<Fields> expect, String... faults) {
        return new Answer(name, device, List.of(faults), expect);
    }

    static final List<Answer> ANSWERS = List.of(
        answer("plain_first_interface", 1, AS_SENT),
        answer("plain_second_interface", 2, AS_SENT),
        answer("vgx_model_reports_local_address", 3, f -> f.model("VGX-10").host(SiteHost.devices.get(3).hostIp),
            "discovery:extra=0x1000034:" + SiteHost.hex("VGX-10")),
        answer("vgx_model_on_second_interface", 4, f -> f.model("VGX-10").host(SiteHost.devices.get(4).hostIp),
            "discovery:extra=0x1000034:" + SiteHost.hex("VGX-10")),
        answer("ip_from_source_host_from_tag", 5, f -> f.host("10.11.12.13"),
            "discovery:extra=0x1000010:01020304", "discovery:extra=0x1000039:0a0b0c0d"),
        answer("root_length_one_more", 6, DROPPED, "discovery:root-len=1"),
        answer("root_length_one_less", 7, DROPPED, "discovery:root-len=-1"),
        answer("model_of_41", 8, DROPPED, "discovery:long-text=model"),
        answer("serial_of_17", 9, DROPPED, "discovery:long-text=serial"),
        answer("aux_text_of_33", 10, DROPPED, "discovery:long-text=aux"),
        answer("name_of_81", 11, DROPPED, "discovery:long-text=name"),
        answer("dns_instance_2_ignored", 12, AS_SENT, "discovery:extra=0x1002013:0a000002"),
        answer("dns_instance_2_of_3_bytes", 13, DROPPED, "discovery:extra=0x1002013:0a0000"),
        answer("dns2_and_location_of_256", 14, f -> f.dns2("10.0.0.2").location("x".repeat(256)),
            "discovery:extra=0x1001013:0a000002", "discovery:long-text=location:256"),
        answer("cdata_close_in_name", 15, f -> f.name("x]]]]><![CDATA[>y]]]]><![CDATA[>z"),
            "discovery:extra=0x1000037:" + SiteHost.hex("x]]>y]]>z")),
        answer("truncated", 16, DROPPED, "discovery:truncate=20"));

    @BeforeAll
    static void setUp() throws Exception {
        SiteHost.start();
        for (Answer a : ANSWERS) {
            SiteHost.ctl(a.device(), "fault", "clear");
            for (String f : a.faults()) SiteHost.ctl(a.device(), "fault", "add", f);
        }
    }

    static Fields sent(SiteHost.Device d) {
        return new Fields(d.ip, "SW-100", d.mac12.toUpperCase(), "0.0.0.0", d.serial, netmask(),
            "0.0.0.0", "0.0.0.0", "0.0.0.0", "0", d.name, d.location(), "443");
    }

    /** The devices' mask: the site's prefix length as dotted text. */
    static String netmask() {
        int prefix = Integer.parseInt(SiteHost.env("SWL_SITE_PREFIX"));
        long m = prefix == 0 ? 0 : (0xFFFFFFFFL << (32 - prefix)) & 0xFFFFFFFFL;
        return (m >> 24) + "." + ((m >> 16) & 255) + "." + ((m >> 8) & 255) + "." + (m & 255);
    }

    /** The sorted records that the devices on the given nets must give. */
    static List<String> expected(Predicate<SiteHost.Device> searched) {
        List<String> out = new ArrayList<>();
        for (Answer a : ANSWERS) {
            SiteHost.Device d = SiteHost.devices.get(a.device());
            if (a.expect() != null && searched.test(d)) out.add(a.expect().apply(sent(d)).text());
        }
        Collections.sort(out);
        return out;
    }

    static List<String> search(NewVornCommandHandler h, int expectResult, SearchCall call) {
        SiteHost.found.clear();
        assertEquals(expectResult, call.on(h));
        List<String> got = new ArrayList<>(SiteHost.found);
        Collections.sort(got);
        return got;
    }

    interface SearchCall {
        int on(NewVornCommandHandler h);
    }

    static final Predicate<SiteHost.Device> ALL = d -> true, FIRST = d -> d.net == 0, SECOND = d -> d.net == 1,
        NONE = d -> false;

    static Stream<Arguments> searches() {
        String ip1 = SiteHost.env("SWL_SITE_HOST_IP"), ip2 = SiteHost.env("SWL_SITE_HOST_IP2");
        int port = SiteHost.discPort();
        return Stream.of(
            Arguments.of("every_interface", 0, ALL, (SearchCall) h -> h.dll_search_device(port)),
            Arguments.of("first_interface", 0, FIRST, (SearchCall) h ->
                h.dll_search_device_by_network_interfaces(port, new String[] {ip1}, 1)),
            Arguments.of("second_interface", 0, SECOND, (SearchCall) h ->
                h.dll_search_device_by_network_interfaces(port, new String[] {ip2}, 1)),
            Arguments.of("both_listed", 0, ALL, (SearchCall) h ->
                h.dll_search_device_by_network_interfaces(port, new String[] {ip2, ip1}, 2)),
            Arguments.of("count_limits_the_list", 0, FIRST, (SearchCall) h ->
                h.dll_search_device_by_network_interfaces(port, new String[] {ip1, ip2}, 1)),
            Arguments.of("count_beyond_array_clamped", 0, SECOND, (SearchCall) h ->
                h.dll_search_device_by_network_interfaces(port, new String[] {ip2}, 9)),
            Arguments.of("null_entry_gives_no_address", 0, SECOND, (SearchCall) h ->
                h.dll_search_device_by_network_interfaces(port, new String[] {null, ip2}, 2)),
            Arguments.of("entry_of_16_gives_no_address", 0, SECOND, (SearchCall) h ->
                h.dll_search_device_by_network_interfaces(port, new String[] {ip1 + " ".repeat(16 - ip1.length()), ip2}, 2)),
            Arguments.of("no_ipv4_entry", -1, NONE, (SearchCall) h ->
                h.dll_search_device_by_network_interfaces(port, new String[] {"eth0", ip1 + ".5"}, 2)),
            Arguments.of("no_local_match", -1, NONE, (SearchCall) h ->
                h.dll_search_device_by_network_interfaces(port, new String[] {"10.9.9.9"}, 1)),
            Arguments.of("count_zero", -1, NONE, (SearchCall) h ->
                h.dll_search_device_by_network_interfaces(port, new String[] {ip1}, 0)),
            Arguments.of("negative_count", -1, NONE, (SearchCall) h ->
                h.dll_search_device_by_network_interfaces(port, new String[] {ip1}, -3)),
            Arguments.of("null_array", -1, NONE, (SearchCall) h ->
                h.dll_search_device_by_network_interfaces(port, null, 2)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("searches")
    void recordsOfTheSearchedInterfaces(String name, int result, Predicate<SiteHost.Device> searched,
                                        SearchCall call) {
        assertEquals(expected(searched), search(SiteHost.handler, result, call), name);
    }

    /** Records go to the object that started the library, whoever searches. */
    @Test
    void recordsReachTheStartingObject() {
        List<String> elsewhere = Collections.synchronizedList(new ArrayList<>());
        NewVornCommandHandler other = new NewVornCommandHandler();
        other.setListener(new NewVornCommandHandler.Listener() {
            @Override
            public void onDeviceFound(byte[] record) {
                elsewhere.add(new String(record));
            }
        });
        assertEquals(expected(ALL), search(other, 0, h -> h.dll_search_device(SiteHost.discPort())));
        assertEquals(List.of(), elsewhere);
    }
}
