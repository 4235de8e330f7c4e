package swltest.files;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Random;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import swltest.NativeLibrary;

/**
 * The five file-transfer methods through the real library, over verified
 * HTTPS to simulated devices in the site's namespaces. The devices' control
 * sockets set faults and show what arrived.
 */
class FileTransfersTest {
    static final String OLD = "old content\n";
    static final int TIMEOUT = 10;

    /** One FW_XML record and when it arrived. */
    record Progress(long atMillis, String text) {}

    static final List<Progress> progress = Collections.synchronizedList(new ArrayList<>());
    static final NewVornCommandHandler host = new NewVornCommandHandler();
    static Site site;
    static Site.Device dev, dev2, dev3;
    static Path scratch;

    @BeforeAll
    static void start() throws IOException {
        NativeLibrary.load();
        site = new Site();
        dev = site.devices.get(0);
        dev2 = site.devices.get(1);
        dev3 = site.devices.get(2);
        scratch = Files.createTempDirectory("swlf-jvm-");
        host.setListener(new NewVornCommandHandler.Listener() {
            @Override
            public void onFirmwareProgress(byte[] record) {
                progress.add(new Progress(System.currentTimeMillis(), new String(record, StandardCharsets.ISO_8859_1)));
            }
        });
        assertEquals(0, host.dll_initialize());
    }

    @AfterAll
    static void stop() throws IOException {
        host.dll_finished();
        try (Stream<Path> files = Files.list(scratch)) {
            for (Path p : (Iterable<Path>) files::iterator) Files.deleteIfExists(p);
        }
        Files.deleteIfExists(scratch);
    }

    @BeforeEach
    void clean() throws IOException {
        dev.reset();
        dev2.reset();
        dev3.reset();
        progress.clear();
        try (Stream<Path> files = Files.list(scratch)) {
            for (Path p : (Iterable<Path>) files::iterator) Files.deleteIfExists(p);
        }
    }

    // ---- calls

    static int export(Site.Device d, Path to) {
        return host.dll_config_export(d.ip, d.port, d.mac12, site.hostIp, "admin", "admin", to.toString(), (byte) 1, TIMEOUT);
    }

    static int importFull(Site.Device d, Path from) {
        return host.dll_config_import(d.ip, d.port, d.mac12, "never read", site.hostIp, "admin", "admin", from.toString(), TIMEOUT);
    }

    static int importPartial(Site.Device d, Path from) {
        return host.dll_partial_config_import(d.ip, d.port, d.mac12, null, site.hostIp, "admin", "admin", from.toString(), TIMEOUT);
    }

    static int logs(Site.Device d, Path to) {
        return host.dll_get_debug_logs(d.ip, d.port, d.mac12, site.hostIp, "admin", "admin", to.toString(), TIMEOUT);
    }

    static int firmware(String ip, Site.Device d, Path image) {
        return host.dll_firmware_upgrade(ip, d.port, d.mac12, site.hostIp, "admin", "admin", image.toString(), 30);
    }

    static Path file(String name, byte[] content) throws IOException {
        Path p = scratch.resolve(name);
        Files.write(p, content);
        return p;
    }

    static byte[] random(int size) {
        byte[] b = new byte[size];
        new Random(size).nextBytes(b);
        return b;
    }

    static void assertOldKept(Path p) throws IOException {
        assertEquals(OLD, Files.readString(p), "the old file is left as it was");
    }

    static void assertNoStrays(Path folder, int expected) throws IOException {
        try (Stream<Path> files = Files.list(folder)) {
            assertEquals(expected, files.count(), "no temporary file is left beside the target");
        }
    }

    // ---- firmware body

    static Stream<Arguments> images() {
        return Stream.of(Arguments.of("empty", 0), Arguments.of("one_chunk", 1480),
                Arguments.of("multi_mib", 3 * 1024 * 1024 + 77));
    }

    @ParameterizedTest(name = "firmware body: {0}")
    @MethodSource("images")
    void firmwareBody(String name, int size) throws Exception {
        Path image = file(name + ".img", random(size));
        assertEquals(0, firmware(dev.ip, dev, image));

        List<String> recs = dev.records("firmware");
        assertEquals(1, recs.size());
        String rec = recs.get(0);
        assertEquals(String.valueOf(56L + size), Site.field(rec, "raw_length"));
        String hex = Site.field(rec, "raw_hex");
        assertEquals("766f726e5f636d64" + "4e524f56" + Site.le32(40 + size), hex.substring(0, 32));
        assertEquals("80080101" + Site.le32(32 + size), hex.substring(32, 48));
        assertEquals("50000001" + Site.le32(size), hex.substring(96, 112));
        assertEquals("true", Site.field(rec, "lengths_agree"));
        String state = dev.state();
        assertEquals(String.valueOf(size), Site.field(state.substring(state.indexOf("\"firmware\"")), "size"));
        assertEquals(Site.sha256(image), Site.field(state.substring(state.indexOf("\"firmware\"")), "sha256"));
    }

    @Test
    void firmwareRefusedBeforeAnyTraffic() throws Exception {
        Path sparse = scratch.resolve("huge.img");
        try (RandomAccessFile f = new RandomAccessFile(sparse.toFile(), "rw")) {
            f.setLength(0x1_0000_0000L - 40); // one byte more than the 32-bit lengths take
        }
        Path small = file("small.img", random(100));
        assertEquals(-41, firmware(dev.ip, dev, sparse), "image too large for the length fields");
        assertEquals(-40, firmware(dev.ip, dev, scratch), "a folder has no size");
        assertEquals(-1, firmware(dev.ip, dev, scratch.resolve("missing.img")), "missing image");
        assertEquals(-1, host.dll_firmware_upgrade(dev.ip + "0000000", dev.port, dev.mac12, site.hostIp, "admin", "admin",
                small.toString(), 5), "device text over 15 characters");
        assertEquals(-1, host.dll_firmware_upgrade(dev.ip, dev.port, dev.mac12 + "0", site.hostIp, "admin", "admin",
                small.toString(), 5), "MAC text over 12 characters");
        assertEquals(0, dev.recordCount(), "nothing was sent");
    }

    // ---- size limits

    interface Case {
        int run(Path target) throws Exception;
    }

    static Stream<Arguments> limits() {
        return Stream.of(
            Arguments.of("import_at_1_mib", 0, 1048576, (Case) t -> importFull(dev, file("c.bin", random(1048576)))),
            Arguments.of("import_one_over", -41, -1, (Case) t -> importFull(dev, file("c.bin", random(1048577)))),
            Arguments.of("export_at_10_mib", 0, 10485760, (Case) t -> {
                dev.fault("export:data-size=10485760");
                return export(dev, t);
            }),
            Arguments.of("export_one_over", -41, -1, (Case) t -> {
                dev.fault("export:data-size=10485761");
                return export(dev, t);
            }),
            Arguments.of("logs_at_50_mib", 0, 52428800, (Case) t -> {
                dev.ctl("log-size 52428800");
                return logs(dev, t);
            }),
            Arguments.of("logs_one_over", -41, -1, (Case) t -> {
                dev.ctl("log-size 52428801");
                return logs(dev, t);
            }),
            Arguments.of("partial_at_10240", 0, 10240, (Case) t -> importPartial(dev, file("p.txt", "k=v\n".repeat(2560).getBytes()))),
            Arguments.of("partial_one_over", -41, -1, (Case) t -> importPartial(dev, file("p.txt", ("k=v\n".repeat(2560) + "x").getBytes()))),
            Arguments.of("partial_one_over_by_crlf_pairs", -41, -1,
                (Case) t -> importPartial(dev, file("p.txt", ("kv\r\n".repeat(3413) + "xy").getBytes()))));
    }

    /** expectedSize: bytes that reach the device or the target; -1 when nothing may. */
    @ParameterizedTest(name = "limit: {0}")
    @MethodSource("limits")
    void sizeLimits(String name, int expected, long expectedSize, Case c) throws Exception {
        Path target = file("target.out", OLD.getBytes());
        assertEquals(expected, c.run(target), name);
        if (name.startsWith("export") || name.startsWith("logs")) {
            if (expectedSize < 0) assertOldKept(target);
            else assertEquals(expectedSize, Files.size(target));
        } else if (name.startsWith("import")) {
            String config = dev.state().replaceAll(".*\"config\":\\{\"size\":(\\d+).*", "$1");
            assertEquals(expectedSize < 0 ? 0 : 1, dev.records("import").size());
            if (expectedSize >= 0) assertEquals(String.valueOf(expectedSize), config);
        } else {
            if (expectedSize < 0) {
                assertEquals(0, dev.recordCount(), "no traffic at all");
            } else {
                String rec = dev.records("partial").get(0);
                assertTrue(rec.contains("\"tag\":\"0x01000050\",\"length\":" + expectedSize + ","), rec);
            }
        }
    }

    // ---- device results

    static Stream<Arguments> results() {
        return Stream.of(
            Arguments.of("import_result_2", "import:result=2", -1026, (Case) t -> importFull(dev, file("c.bin", random(10)))),
            Arguments.of("import_result_127", "import:result=127", -1151, (Case) t -> importFull(dev, file("c.bin", random(10)))),
            Arguments.of("import_result_minus_3", "import:result=-3", -3, (Case) t -> importFull(dev, file("c.bin", random(10)))),
            Arguments.of("import_without_result", "import:missing=0x1000001", 0, (Case) t -> importFull(dev, file("c.bin", random(10)))),
            Arguments.of("import_empty_file", "", 0, (Case) t -> importFull(dev, file("c.bin", new byte[0]))),
            Arguments.of("import_missing_file", "", -40, (Case) t -> importFull(dev, scratch.resolve("none"))),
            Arguments.of("partial_result_2", "partial:result=2", 2, (Case) t -> importPartial(dev, file("p.txt", "a=1\n".getBytes()))),
            Arguments.of("partial_result_minus_3", "partial:result=-3", -3, (Case) t -> importPartial(dev, file("p.txt", "a=1\n".getBytes()))),
            Arguments.of("firmware_result_5_then_minus_3", "firmware:result=5,-3", -3, (Case) t -> firmware(dev.ip, dev, file("f.img", random(10)))),
            Arguments.of("firmware_result_7", "firmware:result=7", 7, (Case) t -> firmware(dev.ip, dev, file("f.img", random(10)))),
            Arguments.of("firmware_wrong_session", "firmware:wrong-session", -21, (Case) t -> firmware(dev.ip, dev, file("f.img", random(10)))),
            Arguments.of("firmware_empty_reply", "firmware:empty", -32, (Case) t -> firmware(dev.ip, dev, file("f.img", random(10)))),
            Arguments.of("firmware_reply_long", "firmware:body-long", -11, (Case) t -> firmware(dev.ip, dev, file("f.img", random(10)))),
            Arguments.of("firmware_reset_after_reply", "firmware:close", 0, (Case) t -> firmware(dev.ip, dev, file("f.img", random(10)))),
            Arguments.of("firmware_login_refused", "login:result=-1", -4, (Case) t -> firmware(dev.ip, dev, file("f.img", random(10)))),
            Arguments.of("firmware_reply_over_64_mib", "firmware:data-size=67108865", -1, (Case) t -> firmware(dev.ip, dev, file("f.img", random(10)))));
    }

    @ParameterizedTest(name = "result: {0}")
    @MethodSource("results")
    void deviceResults(String name, String fault, int expected, Case c) throws Exception {
        if (!fault.isEmpty()) dev.fault(fault);
        assertEquals(expected, c.run(null), name);
    }

    // ---- partial text

    @Test
    void partialTextIsTextModeUpToZero() throws Exception {
        byte[] content = "a=1\r\nb=2\r\nlone\rcr\n\0c=3\n".getBytes(StandardCharsets.ISO_8859_1);
        assertEquals(0, importPartial(dev, file("p.txt", content)));
        String rec = dev.records("partial").get(0);
        String sent = rec.replaceAll(".*\"tag\":\"0x01000050\",\"length\":\\d+,\"hex\":\"([0-9a-f]*)\".*", "$1");
        assertEquals(java.util.HexFormat.of().formatHex("a=1\nb=2\nlone\rcr\n".getBytes()), sent);

        dev.ctl("clear");
        assertEquals(-40, importPartial(dev, scratch.resolve("missing.txt")));
        assertEquals(0, dev.recordCount(), "a missing file sends nothing");
    }

    // ---- the walk over an export or log reply

    static Stream<Arguments> walks() {
        return Stream.of(
            Arguments.of("export_session_result_data", "export", "", 0, "config"),
            Arguments.of("export_data_first", "export", "export:order=0x1000050", 0, "config"),
            Arguments.of("export_result_0_after_data", "export", "export:order=0x1000000,0x1000050", 0, "config"),
            Arguments.of("export_no_result", "export", "export:missing=0x1000001", 0, "config"),
            Arguments.of("export_empty_data", "export", "export:data-size=0", 0, ""),
            Arguments.of("export_result_minus_3_first", "export", "export:result=-3", -3, null),
            Arguments.of("export_result_3_first", "export", "export:result=3", 3, null),
            Arguments.of("export_positive_after_data", "export", "export:order=0x1000000,0x1000050|export:result=9", 9, null),
            Arguments.of("export_no_data", "export", "export:missing=0x1000050", -1, null),
            Arguments.of("export_result_without_payload", "export", "export:extra=0x1000001", -1, null),
            Arguments.of("export_other_element", "export", "export:extra=0x1000099:00", -1, null),
            Arguments.of("export_data_under_log_tag", "export", "export:data-tag=0x1000051", -1, null),
            Arguments.of("export_foreign_container", "export", "export:foreign-tag=0x1010850", -30, null),
            Arguments.of("export_wrong_session", "export", "export:wrong-session", -21, null),
            Arguments.of("export_html", "export", "export:html=500", -10, null),
            Arguments.of("logs_session_result_data", "logs", "", 0, "logs"),
            Arguments.of("logs_result_minus_2_first", "logs", "logs:result=-2", -2, null),
            Arguments.of("logs_data_under_config_tag", "logs", "logs:data-tag=0x1000050", -1, null),
            Arguments.of("logs_empty", "logs", "logs:data-size=0", 0, ""));
    }

    @ParameterizedTest(name = "walk: {0}")
    @MethodSource("walks")
    void replyWalk(String name, String kind, String faults, int expected, String written) throws Exception {
        for (String f : faults.split("\\|"))
            if (!f.isEmpty()) dev.fault(f);
        Path target = file("target.out", OLD.getBytes());
        int status = kind.equals("export") ? export(dev, target) : logs(dev, target);
        assertEquals(expected, status, name);
        if (written == null) {
            assertOldKept(target);
        } else if (written.isEmpty()) {
            assertEquals(0, Files.size(target));
        } else if (written.equals("config")) {
            String state = dev.state();
            assertEquals(Site.field(state.substring(state.indexOf("\"config\"")), "sha256"), Site.sha256(target));
        } else {
            assertTrue(Files.readString(target).startsWith("devsim log 00000000\ndevsim log 00000001\n"));
            assertEquals(4096, Files.size(target));
        }
        assertNoStrays(scratch, 1);
    }

    // ---- paths

    @Test
    void pathsBeyondAscii() throws Exception {
        Path exported = scratch.resolve("konfig-\u00e4\u20ac\ud83d\ude00.cfg");
        assertEquals(0, export(dev, exported));
        assertTrue(Files.size(exported) > 0);
        Path logged = scratch.resolve("logs-\u00f6.txt");
        assertEquals(0, logs(dev, logged));
        assertEquals(4096, Files.size(logged));
        // Outside the BMP the VM's own encoding would name a file of surrogate bytes.
        Path emoji = scratch.resolve("logs-\ud83d\ude00.txt");
        assertEquals(0, logs(dev, emoji));
        assertEquals(4096, Files.size(emoji));
        assertNoStrays(scratch, 3);
    }

    /** A path that no file system can be given as the host meant it is refused before the pin. */
    static Stream<Arguments> refusedPaths() {
        List<Arguments> rows = new ArrayList<>();
        String[][] bad = {{"unpaired_high", "/bad-\ud800.x"}, {"unpaired_low", "/bad-\udc00.x"}, {"zero", "/bad-\u0000/x"}};
        for (String[] b : bad) {
            String p = scratch + b[1];
            rows.add(Arguments.of("export_" + b[0], (Case) t -> host.dll_config_export(dev.ip, dev.port, dev.mac12, site.hostIp,
                    "admin", "admin", p, (byte) 1, TIMEOUT)));
            rows.add(Arguments.of("import_" + b[0], (Case) t -> host.dll_config_import(dev.ip, dev.port, dev.mac12, "never read",
                    site.hostIp, "admin", "admin", p, TIMEOUT)));
            rows.add(Arguments.of("partial_" + b[0], (Case) t -> host.dll_partial_config_import(dev.ip, dev.port, dev.mac12, null,
                    site.hostIp, "admin", "admin", p, TIMEOUT)));
            rows.add(Arguments.of("firmware_" + b[0], (Case) t -> host.dll_firmware_upgrade(dev.ip, dev.port, dev.mac12, site.hostIp,
                    "admin", "admin", p, 5)));
            rows.add(Arguments.of("logs_" + b[0], (Case) t -> host.dll_get_debug_logs(dev.ip, dev.port, dev.mac12, site.hostIp,
                    "admin", "admin", p, TIMEOUT)));
        }
        return rows.stream();
    }

    @ParameterizedTest(name = "refused path: {0}")
    @MethodSource("refusedPaths")
    void refusedPathSendsNothing(String name, Case c) throws Exception {
        assertEquals(-40, c.run(null), name);
        assertEquals(0, dev.recordCount(), "nothing was sent");
        assertNoStrays(scratch, 0);
    }

    /**
     * A FIFO that nobody holds open, named where a file is read or written:
     * each method refuses it at once. Should a call wait for the FIFO's
     * other end instead, a rescuer opens that end after a while, so the
     * test fails rather than hangs.
     */
    static Stream<Arguments> fifoPaths() {
        return Stream.of(
            Arguments.of("config_import", "import", (Case) p -> importFull(dev, p)),
            Arguments.of("partial_import", "", (Case) p -> importPartial(dev, p)),
            Arguments.of("firmware_image", "firmware", (Case) p -> firmware(dev.ip, dev, p)),
            Arguments.of("export_target", "export", (Case) p -> export(dev, p)),
            Arguments.of("logs_target", "logs", (Case) p -> logs(dev, p)));
    }

    @ParameterizedTest(name = "fifo path: {0}")
    @MethodSource("fifoPaths")
    @SuppressWarnings("try") // the rescuer holds the FIFO's end open and never touches it
    void fifoPathsNeverWait(String name, String command, Case c) throws Exception {
        Path fifo = scratch.resolve("pipe");
        assertEquals(0, new ProcessBuilder("mkfifo", fifo.toString()).start().waitFor());
        AtomicBoolean rescued = new AtomicBoolean();
        Thread rescuer = new Thread(() -> {
            try {
                Thread.sleep(15000);
            } catch (InterruptedException done) {
                return;
            }
            rescued.set(true);
            // Read and write at once: an open of either end waiting there goes on.
            try (RandomAccessFile end = new RandomAccessFile(fifo.toFile(), "rw")) {
                Thread.sleep(5000);
            } catch (IOException | InterruptedException ignored) {
                // the test has failed already
            }
        });
        rescuer.setDaemon(true);
        rescuer.start();
        int status = c.run(fifo);
        rescuer.interrupt();
        assertFalse(rescued.get(), "the call waited for the other end of the FIFO");
        assertEquals(-40, status, name);
        assertTrue(Files.exists(fifo) && !Files.isRegularFile(fifo), "the FIFO stays");
        if (command.isEmpty()) assertEquals(0, dev.recordCount(), "the text is read before any traffic");
        else if (!command.equals("export") && !command.equals("logs"))
            assertEquals(0, dev.records(command).size(), "no " + command + " command was sent");
    }

    @Test
    void fullFileSystemKeepsTheOldFile() throws Exception {
        String dir = System.getenv("SWL_FILES_TMPFS");
        assertNotNull(dir, "the wrapper mounts a small tmpfs");
        Path folder = Path.of(dir);
        Path target = folder.resolve("device.cfg");
        Files.writeString(target, OLD);
        Path filler = folder.resolve("filler");
        try (var out = Files.newOutputStream(filler)) {
            byte[] block = new byte[4096];
            for (int i = 0; i < 1 << 16; i++) out.write(block); // bounded: far more than the tmpfs holds
        } catch (IOException full) {
            // the file system is full now
        }
        dev.fault("export:data-size=262144");
        assertEquals(-40, export(dev, target));
        assertOldKept(target);
        dev.fault("logs:data-size=262144");
        assertEquals(-40, logs(dev, target));
        assertOldKept(target);
        assertNoStrays(folder, 2);
        Files.delete(filler);
        dev.ctl("fault clear");
        assertEquals(0, logs(dev, target), "with room again the logs replace the old file");
        Files.delete(target);
    }

    // ---- concurrency and progress

    @Test
    void secondUpgradeOfTheSameDeviceIsRefused() throws Exception {
        dev.fault("firmware:slow-read=1500000");
        Path first = file("first.img", random(3_000_000));
        Path second = file("second.img", random(2_000_000));
        AtomicInteger firstStatus = new AtomicInteger(99);
        Thread t = new Thread(() -> firstStatus.set(firmware(dev.ip, dev, first)));
        t.start();
        long deadline = System.currentTimeMillis() + 5000;
        while (progress.isEmpty() && System.currentTimeMillis() < deadline) Thread.sleep(20);
        assertFalse(progress.isEmpty(), "the first upgrade is streaming");
        int before = dev.recordCount();
        assertEquals(-1, host.dll_firmware_upgrade(dev.ip, dev.port, "0a0b0c0d0e0f", site.hostIp, "admin", "admin",
                second.toString(), 30));
        assertEquals(before, dev.recordCount(), "the second upgrade sent nothing");
        t.join(30000);
        assertEquals(0, firstStatus.get());
        String state = dev.state();
        assertEquals(Site.sha256(first), Site.field(state.substring(state.indexOf("\"firmware\"")), "sha256"));
        for (Progress p : progress) assertTrue(p.text().contains("<mac>" + dev.mac12 + "</mac>"), p.text());
    }

    static final Pattern FW_XML = Pattern.compile(
            "<FW_XML><mac>([0-9a-f]{12})</mac><status>0</status><progress>(\\d+)</progress><descr>(Uploading|Saving)</descr></FW_XML>");

    @Test
    void progressRecordsOfASlowDevice() throws Exception {
        dev2.fault("firmware:slow-read=1000000");
        dev2.fault("firmware:delay=2500");
        Path image = file("slow.img", random(3_000_000));
        long started = System.currentTimeMillis();
        assertEquals(0, firmware(dev2.ip, dev2, image));
        long ended = System.currentTimeMillis();

        List<Progress> seen = new ArrayList<>(progress);
        assertTrue(seen.size() >= 3, "records: " + seen.size());
        assertTrue(seen.size() <= (ended - started) / 1000, "at most one a second");
        assertTrue(seen.get(0).atMillis() - started >= 900, "none in the first second");
        int last = -1;
        boolean uploading = false, saving = false;
        for (int i = 0; i < seen.size(); i++) {
            Matcher m = FW_XML.matcher(seen.get(i).text());
            assertTrue(m.matches(), seen.get(i).text());
            int percent = Integer.parseInt(m.group(2));
            assertEquals(dev2.mac12, m.group(1));
            assertEquals(percent >= 100 ? "Saving" : "Uploading", m.group(3));
            assertEquals("<FW_XML><mac>" + dev2.mac12 + "</mac><status>0</status><progress>" + percent
                    + "</progress><descr>" + m.group(3) + "</descr></FW_XML>", seen.get(i).text());
            assertTrue(percent >= last && percent <= 100, "percent grows: " + percent);
            last = percent;
            uploading |= percent < 100;
            saving |= percent == 100;
            if (i > 0) assertTrue(seen.get(i).atMillis() - seen.get(i - 1).atMillis() >= 900, "a second apart");
        }
        assertTrue(uploading && saving, "Uploading while sending, Saving while the device works");
    }

    @Test
    void noProgressForAFastUpgrade() throws Exception {
        assertEquals(0, firmware(dev2.ip, dev2, file("fast.img", random(200_000))));
        assertEquals(0, progress.size(), "a fast upgrade has no records");
    }

    /** A reply body that reads as a progress line for the first device, arriving anywhere but on its own upgrade. */
    static Stream<Arguments> foreignProgressLines() {
        String line = java.util.HexFormat.of().formatHex(("50 " + dev.ip).getBytes(StandardCharsets.US_ASCII));
        return Stream.of(
            Arguments.of("another_devices_info_reply", dev2, "info:body=" + line,
                (Case) t -> host.dll_device_get_info(dev2.ip, dev2.port, dev2.mac12, site.hostIp, TIMEOUT)),
            Arguments.of("another_devices_login_reply", dev2, "login:body=" + line,
                (Case) t -> host.dll_verify_password(dev2.ip, dev2.port, dev2.mac12, site.hostIp, "admin", "admin", TIMEOUT)),
            Arguments.of("another_devices_upgrade_reply", dev2, "firmware:body=" + line,
                (Case) t -> firmware(dev2.ip, dev2, file("other.img", random(10)))),
            Arguments.of("own_handshake_reply_outside_an_upgrade", dev, "handshake:body=" + line,
                (Case) t -> logs(dev, scratch.resolve("logs.txt"))));
    }

    @ParameterizedTest(name = "foreign progress line: {0}")
    @MethodSource("foreignProgressLines")
    void progressOnlyOnTheUpgradeOfItsOwnDevice(String name, Site.Device faulty, String fault, Case c) throws Exception {
        assertEquals(0, firmware(dev.ip, dev, file("own.img", random(10))), "the first device has a registry entry");
        progress.clear();
        faulty.fault(fault);
        c.run(null);
        assertEquals(List.of(), new ArrayList<>(progress), name + ": no record for the first device");
    }

    /**
     * The same device named in octal: libcurl reports the canonical peer,
     * which has no entry. The third device is never upgraded by its own
     * address text in this run, since entries stay for the process's life.
     */
    @Test
    void noProgressForAnotherAddressTextOfTheDevice() throws Exception {
        StringBuilder octal = new StringBuilder();
        for (String part : dev3.ip.split("\\."))
            octal.append(octal.length() > 0 ? "." : "").append("0").append(Integer.toOctalString(Integer.parseInt(part)));
        dev3.fault("firmware:slow-read=1000000");
        Path image = file("slow.img", random(2_500_000));
        assertEquals(0, firmware(octal.toString(), dev3, image), octal.toString());
        String state = dev3.state();
        assertEquals(Site.sha256(image), Site.field(state.substring(state.indexOf("\"firmware\"")), "sha256"));
        assertEquals(0, progress.size(), "no records for " + octal);
    }
}
