package swltest.trust;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.io.BufferedReader;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.Writer;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.channels.Channels;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.MessageDigest;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.util.Base64;
import java.util.List;
import org.junit.jupiter.api.Test;
import swltest.NativeLibrary;

/**
 * One process whose pins file changes between information queries to a
 * device with a certificate of a CA nobody trusts: every change is seen at
 * the next exchange, whichever way the file changed.
 */
class PinsReloadTest {
    static final int PORT = Integer.parseInt(System.getenv("SWL_SITE_PORT"));
    static final Path PINS = Path.of(System.getenv("XDG_CONFIG_HOME"), "swlink64", "pins");

    /** A step: what happens to the pins file, then whether the query gets through. */
    interface Change {
        void apply(Path pins) throws Exception;
    }

    static final class Step {
        final String name;
        final Change change;
        final boolean answers;

        Step(String name, boolean answers, Change change) {
            this.name = name;
            this.change = change;
            this.answers = answers;
        }
    }

    static String keyOf(Path pem) throws Exception {
        try (InputStream in = Files.newInputStream(pem)) {
            X509Certificate c = (X509Certificate) CertificateFactory.getInstance("X.509").generateCertificate(in);
            byte[] d = MessageDigest.getInstance("SHA-256").digest(c.getPublicKey().getEncoded());
            return "sha256//" + Base64.getEncoder().encodeToString(d);
        }
    }

    static long stamp = System.currentTimeMillis() / 1000 * 1000;

    /** Writes the file in place with a modification time of its own, as an editor's save gives. */
    static void write(Path pins, String text) throws Exception {
        Files.writeString(pins, text);
        stamp += 1000;
        Files.setLastModifiedTime(pins, FileTime.fromMillis(stamp));
    }

    static String ctl(String socket, String line) throws Exception {
        try (SocketChannel ch = SocketChannel.open(StandardProtocolFamily.UNIX)) {
            ch.connect(UnixDomainSocketAddress.of(socket));
            Writer w = Channels.newWriter(ch, StandardCharsets.UTF_8);
            w.write(line + "\n");
            w.flush();
            BufferedReader r = new BufferedReader(new InputStreamReader(Channels.newInputStream(ch), StandardCharsets.UTF_8));
            for (String l; (l = r.readLine()) != null; )
                if (l.startsWith("ok") || l.startsWith("err")) return l;
            return "";
        }
    }

    @Test
    void a_changed_pins_file_holds_from_the_next_exchange() throws Exception {
        NativeLibrary.load();
        NewVornCommandHandler h = new NewVornCommandHandler();
        assertEquals(0, h.dll_initialize());
        List<String> rows = Files.readAllLines(Path.of(System.getenv("SWL_SITE_DEVICES_TSV")));
        String[] dev = rows.get(1).split("\t"); // index ns ip mac12 mac port control ...
        String ip = dev[2], mac = dev[4], control = dev[6], hostIp = dev[9];
        String key = keyOf(Path.of(System.getenv("SWL_SITE_DIR"), "ca", "untrusted.pem"));
        String wrong = "sha256//" + Base64.getEncoder().encodeToString(new byte[32]);

        Step[] steps = {
            new Step("no_pins_file", false, p -> Files.deleteIfExists(p)),
            new Step("pin_written", true, p -> write(p, ip + " " + key + "\n")),
            new Step("pin_replaced_by_a_wrong_key_of_the_same_size", false, p -> write(p, ip + " " + wrong + "\n")),
            new Step("right_key_again", true, p -> write(p, ip + " " + key + "\n")),
            new Step("made_writable_by_others", false,
                p -> Files.setPosixFilePermissions(p, PosixFilePermissions.fromString("rw-rw-rw-"))),
            new Step("owner_only_again", true,
                p -> Files.setPosixFilePermissions(p, PosixFilePermissions.fromString("rw-------"))),
            new Step("replaced_by_a_file_without_the_pin", false, p -> {
                Path next = p.resolveSibling("pins.next");
                Files.writeString(next, "# nothing pinned\n");
                Files.move(next, p, java.nio.file.StandardCopyOption.ATOMIC_MOVE,
                    java.nio.file.StandardCopyOption.REPLACE_EXISTING);
            }),
            new Step("pin_written_once_more", true, p -> write(p, ip + " " + key + "\n")),
            new Step("file_removed", false, p -> Files.delete(p)),
        };
        Files.createDirectories(PINS.getParent());
        for (Step s : steps) {
            s.change.apply(PINS);
            assertTrue(ctl(control, "clear").startsWith("ok"), s.name);
            int rc = h.dll_device_get_info(ip, PORT, mac, hostIp, 5);
            String count = ctl(control, "count");
            if (s.answers) {
                assertTrue(rc > 0, s.name + ": status " + rc);
            } else {
                assertEquals(-1, rc, s.name);
                assertEquals("ok 0", count, s.name + ": nothing may reach the device");
            }
        }
    }
}
