package com.vorn.swlink;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** VORN_DEV records as the library writes them, read back into fields, a table and JSON lines. */
class RecordsTest {
    /** The library's record format, filled in here as it fills it. */
    static String record(String ip, String model, String mac, String host, String serial, int ipflag, String name,
            String location, int configPort) {
        return "<VORN_DEV><ip><![CDATA[" + ip + "]]></ip><model><![CDATA[" + cdata(model) + "]]></model><mac><![CDATA["
            + mac + "]]></mac><host><![CDATA[" + host + "]]></host><serial><![CDATA[" + cdata(serial)
            + "]]></serial><status><![CDATA[0]]></status><netmask><![CDATA[255.255.0.0]]></netmask><gateway><![CDATA["
            + "10.231.0.1]]></gateway><dns1><![CDATA[0.0.0.0]]></dns1><dns2><![CDATA[0.0.0.0]]></dns2><svrflag>"
            + "<![CDATA[1]]></svrflag><ipflag><![CDATA[" + ipflag + "]]></ipflag><name><![CDATA[" + cdata(name)
            + "]]></name><location><![CDATA[" + cdata(location) + "]]></location><Version>2</Version><configPort>"
            + configPort + "</configPort></VORN_DEV>";
    }

    /** The library's split of a text holding "]]>": close after the brackets, reopen before '>'. */
    static String cdata(String text) {
        return text.replace("]]>", "]]]]><![CDATA[>");
    }

    static Stream<Arguments> readable() {
        return Stream.of(
            Arguments.of("plain record", record("10.231.1.11", "SW-100", "025E0000010B", "10.231.0.1", "SN0011", 2,
                "dev-11", "rack 1", 8443).getBytes(StandardCharsets.UTF_8),
                Map.of("ip", "10.231.1.11", "model", "SW-100", "mac", "025E0000010B", "name", "dev-11",
                    "serial", "SN0011", "ipflag", "2", "configPort", "8443", "location", "rack 1")),
            Arguments.of("only ip set", record("10.0.0.5", "", "000000000000", "0.0.0.0", "", 0, "", "", 0)
                .getBytes(StandardCharsets.UTF_8),
                Map.of("ip", "10.0.0.5", "model", "", "mac", "000000000000", "host", "0.0.0.0", "name", "",
                    "configPort", "0")),
            Arguments.of("name split once", bytes("a]]>b"), Map.of("name", "a]]>b")),
            Arguments.of("name split twice in a row", bytes("]]>]]>"), Map.of("name", "]]>]]>")),
            Arguments.of("name that looks like markup", bytes("<name>x</name>&amp;"), Map.of("name", "<name>x</name>&amp;")),
            Arguments.of("location of 256 characters", record("10.0.0.7", "m", "020000000007", "10.0.0.1", "s", 0, "n",
                "L".repeat(256), 0).getBytes(StandardCharsets.UTF_8), Map.of("location", "L".repeat(256))),
            Arguments.of("UTF-8 name", bytes("k\u00fcche-\u65e5"), Map.of("name", "k\u00fcche-\u65e5")),
            Arguments.of("Latin-1 byte in a name", latin1("caf\u00e9"), Map.of("name", "caf\u00e9")),
            Arguments.of("control byte in a name", bytes("a\u0001b"), Map.of("name", "a\ufffdb")),
            Arguments.of("elements in another order, one unknown",
                "<VORN_DEV><extra>1</extra><name><![CDATA[n]]></name><ip><![CDATA[10.0.0.9]]></ip></VORN_DEV>"
                    .getBytes(StandardCharsets.UTF_8),
                Map.of("ip", "10.0.0.9", "name", "n", "model", "")));
    }

    static byte[] bytes(String name) {
        return record("10.0.0.8", "SW-100", "020000000008", "10.0.0.1", "S8", 0, name, "", 0).getBytes(StandardCharsets.UTF_8);
    }

    static byte[] latin1(String name) {
        return record("10.0.0.8", "SW-100", "020000000008", "10.0.0.1", "S8", 0, name, "", 0)
            .getBytes(StandardCharsets.ISO_8859_1);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("readable")
    void reads_every_field(String name, byte[] text, Map<String, String> expected) throws Exception {
        DeviceRecord r = DeviceRecord.parse(text);
        expected.forEach((field, value) -> assertEquals(value, r.get(field), field));
    }

    static Stream<Arguments> unreadable() {
        return Stream.of(
            Arguments.of("empty", ""),
            Arguments.of("cut short", record("10.0.0.1", "m", "0", "0", "s", 0, "n", "l", 0).substring(0, 120)),
            Arguments.of("another root", "<FW_XML><mac>0</mac></FW_XML>"),
            Arguments.of("no ip", "<VORN_DEV><name>x</name></VORN_DEV>"),
            Arguments.of("unsplit CDATA end in a name", record("10.0.0.1", "m", "0", "0", "s", 0, "n", "l", 0)
                .replace("<![CDATA[n]]>", "<![CDATA[a]]>b]]>")),
            Arguments.of("document type with an entity",
                "<!DOCTYPE VORN_DEV [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><VORN_DEV><ip>&x;</ip></VORN_DEV>"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("unreadable")
    void refuses_what_is_not_a_device_record(String name, String text) {
        assertThrows(XmlRecord.BadRecord.class, () -> DeviceRecord.parse(text.getBytes(StandardCharsets.UTF_8)));
    }

    @Test
    void json_line_holds_every_field_with_numbers_as_numbers() throws Exception {
        DeviceRecord r = DeviceRecord.parse(record("10.231.1.11", "SW-100", "025E0000010B", "10.231.0.1", "SN\"11",
            2, "a\\b\nc", "rack 1", 8443).getBytes(StandardCharsets.UTF_8));
        assertEquals("{\"type\":\"device\",\"schema\":1,\"ip\":\"10.231.1.11\",\"mac\":\"02:5e:00:00:01:0b\",\"model\":\"SW-100\",\"name\":\"a\\\\b\\nc\","
            + "\"serial\":\"SN\\\"11\",\"host\":\"10.231.0.1\",\"ipflag\":2,\"configPort\":8443,\"netmask\":\"255.255.0.0\","
            + "\"gateway\":\"10.231.0.1\",\"dns1\":\"0.0.0.0\",\"dns2\":\"0.0.0.0\",\"location\":\"rack 1\",\"status\":0,"
            + "\"svrflag\":1,\"version\":2}", r.toJson());
    }

    @Test
    void table_is_sorted_by_address_aligned_and_holds_each_device_once() throws Exception {
        DeviceTable t = new DeviceTable();
        assertTrue(t.add(DeviceRecord.parse(record("10.0.0.10", "SW-100", "02000000000A", "10.0.0.1", "S10", 0,
            "ten", "", 0).getBytes(StandardCharsets.UTF_8))));
        assertTrue(t.add(DeviceRecord.parse(record("10.0.0.9", "SW-2000", "020000000009", "10.0.0.1", "S9", 1,
            "nine\u007f[2J", "", 443).getBytes(StandardCharsets.UTF_8))));
        // The same device answering twice is one row.
        assertEquals(false, t.add(DeviceRecord.parse(record("10.0.0.9", "SW-2000", "020000000009", "10.0.0.1", "S9",
            1, "nine\u007f[2J", "", 443).getBytes(StandardCharsets.UTF_8))));
        assertEquals(
            "ip         mac                model    name      serial  host      ipflag  configPort\n"
                + "10.0.0.9   02:00:00:00:00:09  SW-2000  nine?[2J  S9      10.0.0.1  1       443\n"
                + "10.0.0.10  02:00:00:00:00:0a  SW-100   ten       S10     10.0.0.1  0       0\n",
            t.render());
    }

    /** A sweep learns no network settings and no port: those show as "-" and null, never as the library's zeros. */
    @Test
    void fields_a_sweep_does_not_learn() throws Exception {
        DeviceRecord r = DeviceRecord.parse(record("10.231.1.11", "SW-100", "025E0000010B", "10.231.0.1", "S", 0, "n",
            "", 0).getBytes(StandardCharsets.UTF_8), DeviceRecord.Method.SWEEP);
        for (String f : List.of("netmask", "gateway", "dns1", "dns2", "ipflag", "configPort")) {
            assertEquals("-", r.shown(f), f);
            assertTrue(r.toJson().contains("\"" + f + "\":null"), r.toJson());
        }
        assertEquals("02:5e:00:00:01:0b", r.shown("mac"));
        DeviceTable t = new DeviceTable();
        t.add(r);
        assertEquals("ip           mac                model   name  serial  host        ipflag  configPort\n"
            + "10.231.1.11  02:5e:00:00:01:0b  SW-100  n     S       10.231.0.1  -       -\n", t.render());
    }

    @Test
    void empty_table_is_its_header() {
        assertEquals("ip  mac  model  name  serial  host  ipflag  configPort\n", new DeviceTable().render());
    }

    static Stream<Arguments> jsonStrings() {
        return Stream.of(
            Arguments.of("quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""),
            Arguments.of("line ends and tab", "a\nb\rc\td", "\"a\\nb\\rc\\td\""),
            Arguments.of("control and delete", "\u0001\u007f", "\"\\u0001\\u007f\""),
            Arguments.of("line separators", "\u2028\u2029", "\"\\u2028\\u2029\""),
            Arguments.of("other text unchanged", "k\u00fcche \u65e5", "\"k\u00fcche \u65e5\""));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("jsonStrings")
    void json_strings_are_escaped(String name, String text, String json) {
        assertEquals(json, Json.string(text));
    }

    static Stream<Arguments> answerHosts() {
        List<String> all = List.of();
        return Stream.of(
            // name, on a host subnet, route source, --iface addresses, model, the answer's host field, shown host
            Arguments.of("on link: the route's source, not the device's own setting", true, "10.231.0.1", all,
                "SW-100", "0.0.0.0", "10.231.0.1"),
            Arguments.of("on link, a VGX answer on another address: the route's source", true, "10.231.0.1", all,
                "VGX-8", "10.231.0.2", "10.231.0.1"),
            Arguments.of("off every subnet, one --iface: that address", false, "192.0.2.1", List.of("10.231.0.1"),
                "SW-100", "10.9.9.9", "10.231.0.1"),
            Arguments.of("off every subnet, a VGX model: where its answer came to", false, "192.0.2.1",
                List.of("10.231.0.1", "10.232.0.1"), "VGX-8", "10.232.0.1", "10.232.0.1"),
            Arguments.of("off every subnet, another model: not known", false, "192.0.2.1", all, "SW-100",
                "10.9.9.9", null),
            Arguments.of("off every subnet, a VGX model without an address: not known", false, null, all, "VGX-8",
                "0.0.0.0", null));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("answerHosts")
    void a_broadcast_answer_shows_the_host_address_a_sweep_shows(String name, boolean onLink, String route,
            List<String> probedFrom, String model, String answered, String want) throws Exception {
        String host = DeviceRecord.answerHost(onLink, route, probedFrom, model, answered);
        assertEquals(want, host);
        DeviceRecord r = DeviceRecord.parse(record("10.231.1.5", model, "025E00000105", answered, "S5", 0, "n", "", 443)
            .getBytes(StandardCharsets.UTF_8)).withHost(host);
        assertTrue(r.toJson().contains(want == null ? "\"host\":null" : "\"host\":\"" + want + "\""), r.toJson());
        assertEquals(want == null ? "-" : want, r.shown("host"));
    }
}
