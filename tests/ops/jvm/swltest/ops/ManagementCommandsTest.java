package swltest.ops;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import swltest.NativeLibrary;
import swltest.ops.Site.Child;
import swltest.ops.Site.Device;
import swltest.ops.Site.Request;

/**
 * The seven management methods through the real library against one
 * simulated device: each case sets the device's faults, runs one method and
 * checks its status, the kinds of the requests the device received (none
 * where nothing may be sent) and, where it matters, their bytes.
 */
class ManagementCommandsTest {
    interface Call {
        int on(NewVornCommandHandler h, Device d) throws Exception;
    }

    interface Check {
        void on(List<Request> sent, Device d) throws Exception;
    }

    static final class Case {
        final String name;
        final int expected;
        final List<String> kinds; // null: not checked
        final Call call;
        List<String> faults = List.of();
        Call setup;
        Check check;

        Case(String name, int expected, List<String> kinds, Call call) {
            this.name = name;
            this.expected = expected;
            this.kinds = kinds;
            this.call = call;
        }

        Case faults(String... specs) { faults = List.of(specs); return this; }
        Case setup(Call c) { setup = c; return this; }
        Case check(Check c) { check = c; return this; }
        @Override public String toString() { return name; }
    }

    static final NewVornCommandHandler h = new NewVornCommandHandler();
    static Device dev;

    static final int T = 5; // caller's timeout, seconds
    static final String N16 = "abcdefghijklmnop", N17 = N16 + "q";
    static final int SESSION = 0x1000000, USER = 0x1000020, PASSWORD = 0x1000021, SECOND = 0x1000121,
        ATTR1 = 0x1000022, ATTR2 = 0x1000023, VALUE = 0x1000070;

    static final List<String> NONE = List.of(), HANDSHAKE = List.of("handshake"),
        LOGIN = List.of("handshake", "login");
    static List<String> full(String kind) { return List.of("handshake", "login", kind); }

    @BeforeAll
    static void start() throws Exception {
        NativeLibrary.load();
        assertEquals(0, h.dll_initialize());
        dev = Site.devices().get(0);
    }

    // The methods with the site's ordinary arguments.
    static int verify(NewVornCommandHandler h, Device d, String user, String pw) {
        return h.dll_verify_password(d.ip(), Site.PORT, d.mac(), d.hostIp(), user, pw, T);
    }
    static int verify(NewVornCommandHandler h, Device d) { return verify(h, d, Site.USER, Site.PASSWORD); }
    static int network(NewVornCommandHandler h, Device d, byte flag, String ip, String mask, String gw,
                       String dns1, String dns2) {
        return h.dll_modify_network(d.ip(), Site.PORT, d.mac(), d.hostIp(), Site.USER, Site.PASSWORD, flag, ip,
            mask, gw, dns1, dns2, T);
    }
    static int network(NewVornCommandHandler h, Device d) {
        return network(h, d, (byte) 1, "10.0.0.5", "255.255.0.0", "10.0.0.1", "10.0.0.2", "10.0.0.3");
    }
    static int changePassword(NewVornCommandHandler h, Device d, String account, String pw, int timeout) {
        return h.dll_change_password(d.ip(), Site.PORT, d.mac(), d.hostIp(), Site.USER, Site.PASSWORD, account,
            pw, timeout);
    }
    static int add(NewVornCommandHandler h, Device d, String account, String pw, int a1, int a2, int timeout) {
        return h.dll_add_account(d.ip(), Site.PORT, d.mac(), d.hostIp(), Site.USER, Site.PASSWORD, account, pw,
            a1, (byte) a2, timeout);
    }
    static int add(NewVornCommandHandler h, Device d, String account, String pw) { return add(h, d, account, pw, 1, 1, T); }
    static int modify(NewVornCommandHandler h, Device d, String account, String pw, int a1, int a2) {
        return h.dll_modify_account(d.ip(), Site.PORT, d.mac(), d.hostIp(), Site.USER, Site.PASSWORD, account,
            pw, a1, (byte) a2, T);
    }
    static int remove(NewVornCommandHandler h, Device d, String account) {
        return h.dll_remove_account(d.ip(), Site.PORT, d.mac(), d.hostIp(), Site.USER, Site.PASSWORD, account, T);
    }
    static int register(NewVornCommandHandler h, Device d, int value, int timeout) {
        return h.dll_register_session(d.ip(), Site.PORT, d.mac(), d.hostIp(), Site.USER, Site.PASSWORD, value,
            timeout);
    }
    static int register(NewVornCommandHandler h, Device d) { return register(h, d, 7, T); }

    static Case row(String name, int expected, List<String> kinds, Call call) {
        return new Case(name, expected, kinds, call);
    }

    static Request last(List<Request> sent) { return sent.get(sent.size() - 1); }

    static int[] tags(Request r) { return r.children().stream().mapToInt(Child::tag).toArray(); }

    static Child child(Request r, int tag) {
        return r.children().stream().filter(c -> c.tag() == tag).findFirst().orElseThrow();
    }

    /** The command container's length, with the session element as its first child. */
    static Check length(int expected) {
        return (sent, d) -> {
            Request r = last(sent);
            assertEquals(expected, r.containerLength(), "container length");
            assertEquals(24 + expected, r.body().length, "body size");
            Child first = r.children().get(0);
            assertEquals(SESSION, first.tag(), "first child");
            assertEquals(16, first.payload().length, "session element length");
        };
    }

    static Stream<Arguments> cases() {
        List<Case> rows = new ArrayList<>();

        // Handshake and login, through the password check.
        rows.add(row("verify_ok", 0, LOGIN, (h, d) -> verify(h, d)));
        rows.add(row("verify_login_request_48", 0, LOGIN, (h, d) -> verify(h, d, "usr", "pwd"))
            .setup((h, d) -> add(h, d, "usr", "pwd"))
            .check((sent, d) -> {
                length(48).on(sent, d);
                assertEquals("usr", child(last(sent), USER).text());
                assertEquals("pwd", child(last(sent), PASSWORD).text());
            }));
        rows.add(row("handshake_foreign_container", -30, HANDSHAKE, (h, d) -> verify(h, d))
            .faults("handshake:foreign-tag=0x1010820"));
        rows.add(row("handshake_session_8_bytes", -31, HANDSHAKE, (h, d) -> verify(h, d))
            .faults("handshake:session-len=8"));
        rows.add(row("handshake_without_session", -10, HANDSHAKE, (h, d) -> verify(h, d))
            .faults("handshake:missing=0x1000000"));
        rows.add(row("handshake_two_sessions", 0, LOGIN, (h, d) -> verify(h, d)).faults("handshake:repeat=0x1000000"));
        rows.add(row("login_refused", -4, LOGIN, (h, d) -> verify(h, d, Site.USER, "wrong")));
        rows.add(row("login_value_minus_1", -4, LOGIN, (h, d) -> verify(h, d)).faults("login:result=-1"));
        rows.add(row("login_value_minus_2", 0, LOGIN, (h, d) -> verify(h, d)).faults("login:result=-2"));
        rows.add(row("login_value_5", 5, LOGIN, (h, d) -> verify(h, d)).faults("login:result=5"));
        rows.add(row("login_value_minus_3", -3, LOGIN, (h, d) -> verify(h, d)).faults("login:result=-3"));
        rows.add(row("login_without_result", 0, LOGIN, (h, d) -> verify(h, d)).faults("login:missing=0x1000001"));
        rows.add(row("login_foreign_container", 0, LOGIN, (h, d) -> verify(h, d))
            .faults("login:foreign-tag=0x1010830"));
        rows.add(row("login_other_session", -21, LOGIN, (h, d) -> verify(h, d)).faults("login:wrong-session"));
        rows.add(row("null_user", -1, HANDSHAKE, (h, d) -> verify(h, d, null, Site.PASSWORD)));
        rows.add(row("device_text_2000_chars", -1, NONE, (h, d) -> h.dll_verify_password("1".repeat(2000),
            Site.PORT, d.mac(), d.hostIp(), Site.USER, Site.PASSWORD, T)));
        rows.add(row("user_1000_chars_refused_by_device", -4, LOGIN,
            (h, d) -> verify(h, d, "u".repeat(1000), Site.PASSWORD)));
        rows.add(row("null_device", -1, NONE, (h, d) -> h.dll_verify_password(null, Site.PORT, d.mac(), d.hostIp(),
            Site.USER, Site.PASSWORD, T)));

        // The exchange's body checks and transfer results, through the registration.
        rows.add(row("body_empty", -32, full("register"), (h, d) -> register(h, d)).faults("register:empty"));
        rows.add(row("body_3_bytes", -10, full("register"), (h, d) -> register(h, d)).faults("register:truncate=3"));
        rows.add(row("body_12_bytes", -10, full("register"), (h, d) -> register(h, d)).faults("register:truncate=12"));
        rows.add(row("body_html_page", -10, full("register"), (h, d) -> register(h, d)).faults("register:html=500"));
        rows.add(row("body_one_short", -10, full("register"), (h, d) -> register(h, d)).faults("register:body-short"));
        rows.add(row("body_one_long", -11, full("register"), (h, d) -> register(h, d)).faults("register:body-long"));
        rows.add(row("http_status_not_examined", 0, full("register"), (h, d) -> register(h, d))
            .faults("register:status=500"));
        rows.add(row("reset_after_reply", 0, full("register"), (h, d) -> register(h, d)).faults("register:close"));
        rows.add(row("no_reply", -1, full("register"), (h, d) -> register(h, d)).faults("register:silent"));
        rows.add(row("slower_than_timeout", -50, full("register"), (h, d) -> register(h, d, 7, 1))
            .faults("register:delay=2500"));
        rows.add(row("refused_connection", -51, NONE, (h, d) -> h.dll_register_session(d.ip(), Site.PORT + 1,
            d.mac(), d.hostIp(), Site.USER, Site.PASSWORD, 7, T)));
        rows.add(row("untrusted_certificate", -1, null, (h, d) -> register(h, d)).faults("all:cert=untrusted"));

        // Network settings: the device's result unchanged.
        rows.add(row("network_ok", 0, full("network"), (h, d) -> network(h, d)).check((sent, d) -> {
            length(96).on(sent, d);
            Request r = last(sent);
            assertArrayEquals(new int[] {SESSION, 0x1000010, 0x1000011, 0x1000012, 0x1000013, 0x1001013, 0x100003a},
                tags(r));
            assertEquals("0500000a", child(r, 0x1000010).hex());
            assertEquals("0000ffff", child(r, 0x1000011).hex());
            assertEquals("01", child(r, 0x100003a).hex());
            assertTrue(d.state().contains("\"netmask\":\"255.255.0.0\""), d.state());
        }));
        rows.add(row("network_all_empty", 0, full("network"), (h, d) -> network(h, d, (byte) 0, "", "", "", "", ""))
            .check((sent, d) -> {
                length(96).on(sent, d);
                List<Child> c = last(sent).children();
                for (int i = 1; i <= 5; i++) assertEquals("00000000", c.get(i).hex(), "address " + i);
                assertEquals("00", c.get(6).hex());
            }));
        rows.add(row("network_flag_byte_unchanged", 0, full("network"),
            (h, d) -> network(h, d, (byte) 0xC3, "", "", "", "", ""))
            .check((sent, d) -> assertEquals("c3", child(last(sent), 0x100003a).hex())));
        rows.add(row("network_result_fe", -2, full("network"), (h, d) -> network(h, d)).faults("network:result=0xFE"));
        rows.add(row("network_result_3", 3, full("network"), (h, d) -> network(h, d)).faults("network:result=3"));
        rows.add(row("network_two_results", 2, full("network"), (h, d) -> network(h, d)).faults("network:result=1,2"));
        rows.add(row("network_foreign_container", 0, full("network"), (h, d) -> network(h, d))
            .faults("network:foreign-tag=0x10108a0"));
        rows.add(row("network_without_result", 0, full("network"), (h, d) -> network(h, d))
            .faults("network:missing=0x1000001"));
        rows.add(row("network_other_session", -21, full("network"), (h, d) -> network(h, d))
            .faults("network:wrong-session"));
        rows.add(row("network_netmask_20_chars", -1, LOGIN,
            (h, d) -> network(h, d, (byte) 0, "10.0.0.5", "0255.0255.0255.00000", "", "", "")));
        rows.add(row("network_address_16_chars", -1, LOGIN,
            (h, d) -> network(h, d, (byte) 0, "010.000.000.0005", "", "", "", "")));
        rows.add(row("network_netmask_all_ones", -1, LOGIN,
            (h, d) -> network(h, d, (byte) 0, "10.0.0.5", "255.255.255.255", "", "", "")));
        rows.add(row("network_gateway_256", -1, LOGIN,
            (h, d) -> network(h, d, (byte) 0, "10.0.0.5", "", "10.0.0.256", "", "")));
        rows.add(row("network_null_gateway", -1, LOGIN,
            (h, d) -> network(h, d, (byte) 0, "10.0.0.5", "255.255.0.0", null, "", "")));
        rows.add(row("network_login_positive_goes_on", 0, full("network"), (h, d) -> network(h, d))
            .faults("login:result=5"));
        rows.add(row("network_login_refused", -4, LOGIN, (h, d) -> network(h, d)).faults("login:result=-1"));
        rows.add(row("network_handshake_fails", -32, HANDSHAKE, (h, d) -> network(h, d)).faults("handshake:empty"));

        // Password change: the account result rule.
        rows.add(row("change_password_ok", 0, full("modify"), (h, d) -> changePassword(h, d, "cp1", "new1", T))
            .setup((h, d) -> add(h, d, "cp1", "old1"))
            .check((sent, d) -> {
                Request r = last(sent);
                assertArrayEquals(new int[] {SESSION, USER, SECOND}, tags(r));
                assertEquals("new1", child(r, SECOND).text());
                assertEquals(0, verify(h, d, "cp1", "new1"));
                assertEquals(-4, verify(h, d, "cp1", "old1"));
            }));
        rows.add(row("change_password_16_chars", 0, full("modify"), (h, d) -> changePassword(h, d, "cp2", N16, T))
            .setup((h, d) -> add(h, d, "cp2", "old2"))
            .check((sent, d) -> assertEquals(0, verify(h, d, "cp2", N16))));
        rows.add(row("change_result_5", -2053, full("modify"), (h, d) -> changePassword(h, d, "admin", "admin", T))
            .faults("modify:result=5"));
        rows.add(row("change_result_minus_3", -3, full("modify"), (h, d) -> changePassword(h, d, "admin", "admin", T))
            .faults("modify:result=-3"));
        rows.add(row("change_without_result", -1, full("modify"), (h, d) -> changePassword(h, d, "admin", "admin", T))
            .faults("modify:missing=0x1000001"));
        rows.add(row("change_foreign_container", -30, full("modify"),
            (h, d) -> changePassword(h, d, "admin", "admin", T)).faults("modify:foreign-tag=0x1010890"));
        rows.add(row("change_other_session", -21, full("modify"), (h, d) -> changePassword(h, d, "admin", "admin", T))
            .faults("modify:wrong-session"));
        rows.add(row("change_unknown_account", -2049, full("modify"), (h, d) -> changePassword(h, d, "nobody", "x", T)));
        rows.add(row("change_new_password_17", -70, LOGIN, (h, d) -> changePassword(h, d, "admin", N17, T)));
        rows.add(row("change_account_17", -70, LOGIN, (h, d) -> changePassword(h, d, N17, "x", T)));
        rows.add(row("change_login_positive_stops", 5, LOGIN, (h, d) -> changePassword(h, d, "admin", "admin", T))
            .faults("login:result=5"));
        rows.add(row("change_handshake_foreign", -30, HANDSHAKE, (h, d) -> changePassword(h, d, "admin", "admin", T))
            .faults("handshake:foreign-tag=0x10108a0"));
        rows.add(row("change_outlives_caller_timeout", 0, full("modify"),
            (h, d) -> changePassword(h, d, "admin", "admin", 1)).faults("modify:delay=2500"));

        // Accounts.
        rows.add(row("add_ok_72", 0, full("add"), (h, d) -> add(h, d, "ab", "abcd", 1, 2, T)).check((sent, d) -> {
            length(72).on(sent, d);
            Request r = last(sent);
            assertArrayEquals(new int[] {SESSION, USER, PASSWORD, ATTR1, ATTR2}, tags(r));
            assertEquals("ab", child(r, USER).text());
            assertEquals("abcd", child(r, PASSWORD).text());
            assertEquals("01", child(r, ATTR1).hex());
            assertEquals("02", child(r, ATTR2).hex());
            assertEquals(0, verify(h, d, "ab", "abcd"));
        }));
        rows.add(row("add_16_chars_fit", 0, full("add"), (h, d) -> add(h, d, N16, N16))
            .check((sent, d) -> assertEquals(0, verify(h, d, N16, N16))));
        rows.add(row("add_duplicate", -2050, full("add"), (h, d) -> add(h, d, "admin", "x")));
        rows.add(row("add_name_17", -70, NONE, (h, d) -> add(h, d, N17, "x")));
        rows.add(row("add_password_17", -70, NONE, (h, d) -> add(h, d, "x17", N17)));
        rows.add(row("add_null_account_sent_empty", -2051, full("add"), (h, d) -> add(h, d, null, "x"))
            .check((sent, d) -> assertEquals(0, child(last(sent), USER).payload().length)));
        rows.add(row("add_attr1_0", -80, LOGIN, (h, d) -> add(h, d, "a0", "x", 0, 1, T)));
        rows.add(row("add_attr2_3", -81, LOGIN, (h, d) -> add(h, d, "a3", "x", 2, 3, T)));
        rows.add(row("add_result_1", -2049, full("add"), (h, d) -> add(h, d, "r1", "x")).faults("add:result=1"));
        rows.add(row("add_result_minus_5", -5, full("add"), (h, d) -> add(h, d, "r2", "x")).faults("add:result=-5"));
        rows.add(row("add_result_127", -2175, full("add"), (h, d) -> add(h, d, "r3", "x")).faults("add:result=127"));
        rows.add(row("add_without_result", -1, full("add"), (h, d) -> add(h, d, "r4", "x"))
            .faults("add:missing=0x1000001"));
        rows.add(row("add_foreign_container", -30, full("add"), (h, d) -> add(h, d, "r5", "x"))
            .faults("add:foreign-tag=0x10108b0"));
        rows.add(row("add_other_session", -21, full("add"), (h, d) -> add(h, d, "r6", "x"))
            .faults("add:wrong-session"));
        rows.add(row("add_login_positive_goes_on", 0, full("add"), (h, d) -> add(h, d, "lp1", "x"))
            .faults("login:result=5"));
        rows.add(row("add_outlives_caller_timeout", 0, full("add"), (h, d) -> add(h, d, "slow1", "x", 1, 1, 1))
            .faults("add:delay=2500"));
        rows.add(row("modify_ok", 0, full("modify"), (h, d) -> modify(h, d, "mo1", "new2", 2, 2))
            .setup((h, d) -> add(h, d, "mo1", "old"))
            .check((sent, d) -> {
                Request r = last(sent);
                assertArrayEquals(new int[] {SESSION, USER, SECOND, ATTR1, ATTR2}, tags(r));
                assertEquals("new2", child(r, SECOND).text());
                assertEquals(0, verify(h, d, "mo1", "new2"));
                assertTrue(d.state().contains("{\"name\":\"mo1\",\"password\":\"new2\",\"attr1\":2,\"attr2\":2}"),
                    d.state());
            }));
        rows.add(row("modify_unknown_account", -2049, full("modify"), (h, d) -> modify(h, d, "nobody", "x", 1, 1)));
        rows.add(row("modify_name_17", -70, LOGIN, (h, d) -> modify(h, d, N17, "x", 1, 1)));
        rows.add(row("modify_password_17", -70, LOGIN, (h, d) -> modify(h, d, "admin", N17, 1, 1)));
        rows.add(row("modify_attr1_3", -80, LOGIN, (h, d) -> modify(h, d, "admin", "admin", 3, 1)));
        rows.add(row("modify_attr2_0", -81, LOGIN, (h, d) -> modify(h, d, "admin", "admin", 1, 0)));
        rows.add(row("modify_login_positive_stops", 5, LOGIN, (h, d) -> modify(h, d, "admin", "admin", 1, 1))
            .faults("login:result=5"));
        rows.add(row("remove_ok_48", 0, full("remove"), (h, d) -> remove(h, d, "rmabc"))
            .setup((h, d) -> add(h, d, "rmabc", "pw"))
            .check((sent, d) -> {
                length(48).on(sent, d);
                Request r = last(sent);
                assertArrayEquals(new int[] {SESSION, USER, PASSWORD}, tags(r));
                assertEquals("rmabc", child(r, USER).text());
                assertEquals(0, child(r, PASSWORD).payload().length);
                assertEquals(-4, verify(h, d, "rmabc", "pw"));
            }));
        rows.add(row("remove_unknown_account", -2049, full("remove"), (h, d) -> remove(h, d, "nobody")));
        rows.add(row("remove_name_17", -70, NONE, (h, d) -> remove(h, d, N17)));
        rows.add(row("remove_foreign_container", -30, full("remove"), (h, d) -> remove(h, d, "nobody"))
            .faults("remove:foreign-tag=0x1010890"));
        rows.add(row("remove_login_positive_goes_on", -2049, full("remove"), (h, d) -> remove(h, d, "nobody"))
            .faults("login:result=5"));

        // Session registration: the device's result unchanged, the caller's timeout.
        rows.add(row("register_value_1", 0, full("register"), (h, d) -> register(h, d, 1, T)).check((sent, d) -> {
            length(36).on(sent, d);
            assertEquals("01000000", child(last(sent), VALUE).hex());
            assertTrue(d.state().contains("\"registered\":1,"), d.state());
        }));
        rows.add(row("register_value_minus_1", 0, full("register"), (h, d) -> register(h, d, -1, T))
            .check((sent, d) -> assertEquals("ffffffff", child(last(sent), VALUE).hex())));
        rows.add(row("register_result_fb", -5, full("register"), (h, d) -> register(h, d))
            .faults("register:result=0xFB"));
        rows.add(row("register_result_7", 7, full("register"), (h, d) -> register(h, d)).faults("register:result=7"));
        rows.add(row("register_without_result", 0, full("register"), (h, d) -> register(h, d))
            .faults("register:missing=0x1000001"));
        rows.add(row("register_foreign_container", 0, full("register"), (h, d) -> register(h, d))
            .faults("register:foreign-tag=0x1010830"));
        rows.add(row("register_other_session", -21, full("register"), (h, d) -> register(h, d))
            .faults("register:wrong-session"));
        rows.add(row("register_login_positive_goes_on", 0, full("register"), (h, d) -> register(h, d))
            .faults("login:result=5"));

        return rows.stream().map(c -> Arguments.of(c.name, c));
    }

    static void assertArrayEquals(int[] want, int[] got) {
        assertEquals(Arrays.toString(want), Arrays.toString(got), "children's tags");
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void command(String name, Case c) throws Exception {
        dev.reset();
        if (c.setup != null) assertEquals(0, c.setup.on(h, dev), name + ": setup");
        dev.ctl("clear");
        for (String f : c.faults) dev.fault(f);
        int status = c.call.on(h, dev);
        dev.ctl("fault clear");
        List<Request> sent = dev.records();
        assertEquals(c.expected, status, name);
        if (c.kinds != null) assertEquals(c.kinds, sent.stream().map(Request::kind).toList(), name + ": requests");
        if (c.check != null) c.check.on(sent, dev);
    }

    @org.junit.jupiter.api.Test
    void switchLocateSendsNothing() throws Exception {
        dev.reset();
        assertEquals(-1, h.dll_switch_locate(dev.ip(), Site.PORT, dev.mac(), dev.hostIp(), Site.USER,
            Site.PASSWORD, T));
        assertFalse(dev.records().iterator().hasNext());
    }
}
