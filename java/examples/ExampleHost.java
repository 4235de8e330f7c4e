import com.vorn.gridyard.net.cmd.NewVornCommandHandler;
import java.io.File;
import java.io.StringReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import javax.xml.XMLConstants;
import javax.xml.parsers.DocumentBuilderFactory;
import org.w3c.dom.Node;
import org.xml.sax.InputSource;

/**
 * The smallest host that uses the library as docs/embedding.md describes:
 * load it by path, start it once, take records in the callbacks without
 * blocking or throwing, call methods from any thread, check every status,
 * and stop it on every way out.
 *
 * <pre>
 *   SWLINK_PASSWORD=... java -cp swlink64.jar:. ExampleHost LIBRARY SEARCH_PORT PORT USER EXPECTED_DEVICES
 * </pre>
 *
 * LIBRARY is libswlink64.so or swlink64.dll; SEARCH_PORT is the devices'
 * discovery port, PORT their HTTPS port. It finds the devices by
 * broadcast, checks the password of each from four threads at once (each
 * command pins its device's MAC in the host's ARP table for its duration),
 * reads one device's information text, sweeps the devices' addresses, and
 * exits 0 when every step gave what it should.
 */
public final class ExampleHost {
    /** Callbacks run on the thread of the call or on the library's own threads: only queue here. */
    static final class Host extends NewVornCommandHandler {
        final ConcurrentLinkedQueue<byte[]> found = new ConcurrentLinkedQueue<>();
        final ConcurrentLinkedQueue<byte[]> info = new ConcurrentLinkedQueue<>();

        @Override
        public void bcast_search_callback(byte[] record) {
            found.add(record);
        }

        @Override
        public void get_info_callback(byte[] text) {
            info.add(text);
        }
    }

    /** A VORN_DEV record's children by name; records come from the network, so no DTD or entity is read. */
    static Map<String, String> fields(byte[] record) throws Exception {
        DocumentBuilderFactory f = DocumentBuilderFactory.newInstance();
        f.setFeature(XMLConstants.FEATURE_SECURE_PROCESSING, true);
        f.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
        f.setCoalescing(true);
        Node root = f.newDocumentBuilder()
            .parse(new InputSource(new StringReader(new String(record, StandardCharsets.UTF_8))))
            .getDocumentElement();
        Map<String, String> out = new LinkedHashMap<>();
        for (Node n = root.getFirstChild(); n != null; n = n.getNextSibling())
            if (n.getNodeType() == Node.ELEMENT_NODE) out.put(n.getNodeName(), n.getTextContent());
        return out;
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 5) {
            System.err.println("usage: ExampleHost LIBRARY SEARCH_PORT PORT USER EXPECTED_DEVICES"
                + " (the password in SWLINK_PASSWORD)");
            System.exit(2);
        }
        int searchPort = Integer.parseInt(args[1]);
        int port = Integer.parseInt(args[2]);
        String user = args[3];
        int expected = Integer.parseInt(args[4]);
        String password = System.getenv("SWLINK_PASSWORD");
        int failures = 0;

        // 1. Load by absolute path, once per process, before the first native call.
        NewVornCommandHandler.load(new File(args[0]).getAbsolutePath());
        Host host = new Host();
        int rc = host.dll_initialize();
        if (rc != 0) {
            System.err.println("example: dll_initialize gave " + rc);
            System.exit(1);
        }
        ExecutorService pool = Executors.newFixedThreadPool(4);
        try {
            // 2. Broadcast search: records arrive in bcast_search_callback before the call returns.
            rc = host.dll_search_device(searchPort);
            List<Map<String, String>> devices = new ArrayList<>();
            for (byte[] r : host.found) devices.add(fields(r));
            System.out.println("example: search gave " + rc + ", " + devices.size() + " devices");
            if (rc != 0 || devices.size() != expected) failures++;

            // 3. Any method from any thread: one password check per device, four at a time.
            List<Future<Integer>> checks = new ArrayList<>();
            for (Map<String, String> d : devices)
                checks.add(pool.submit(() -> host.dll_verify_password(d.get("ip"), port, d.get("mac"), d.get("host"),
                    user, password, 10)));
            for (int i = 0; i < checks.size(); i++) {
                int status = checks.get(i).get();
                System.out.println("example: verify " + devices.get(i).get("ip") + " gave " + status);
                if (status != 0) failures++;
            }

            // 4. The information text of one device, through get_info_callback on this
            // thread; the status is the text's length, not 0, when it worked.
            if (!devices.isEmpty()) {
                Map<String, String> d = devices.get(0);
                rc = host.dll_device_get_info(d.get("ip"), port, d.get("mac"), d.get("host"), 10);
                byte[] text = host.info.poll();
                System.out.println("example: info " + d.get("ip") + " gave " + rc + ", "
                    + (text == null ? "no text" : text.length + " bytes of text"));
                if (rc <= 0 || text == null || text.length != rc) failures++;
            }

            // 5. A sweep of the same addresses: records come from the library's own threads.
            host.found.clear();
            String[] list = devices.stream().map(d -> d.get("ip")).toArray(String[]::new);
            rc = host.dll_unicast_search_by_list(list, port, 0);
            System.out.println("example: sweep gave " + rc + ", " + host.found.size() + " devices");
            if (rc != 0 || host.found.size() != devices.size()) failures++;
        } finally {
            // 6. Stop on every way out, after the last call has returned.
            pool.shutdown();
            host.dll_finished();
        }
        System.out.println(failures == 0 ? "example: all steps as expected" : "example: " + failures + " steps failed");
        System.exit(failures == 0 ? 0 : 1);
    }
}
