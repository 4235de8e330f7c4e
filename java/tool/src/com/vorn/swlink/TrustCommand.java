package com.vorn.swlink;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.security.GeneralSecurityException;
import java.security.PublicKey;
import java.security.Security;
import java.security.interfaces.ECPublicKey;
import java.security.interfaces.RSAPublicKey;
import java.security.cert.CertPathValidator;
import java.security.cert.CertPathValidatorException;
import java.security.cert.CertificateException;
import java.security.cert.CertificateExpiredException;
import java.security.cert.CertificateFactory;
import java.security.cert.CertificateNotYetValidException;
import java.security.cert.PKIXParameters;
import java.security.cert.TrustAnchor;
import java.security.cert.X509Certificate;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collection;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import javax.net.ssl.SSLContext;
import javax.net.ssl.SSLEngine;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.TrustManager;
import javax.net.ssl.X509ExtendedTrustManager;
import picocli.CommandLine.Command;
import picocli.CommandLine.Option;
import picocli.CommandLine.ParameterException;
import picocli.CommandLine.Parameters;

/**
 * Devices whose certificates nothing vouches for: look at a device's
 * certificate, and pin its key so that the library trusts that key alone.
 */
@Command(name = "trust", mixinStandardHelpOptions = true,
    description = "Show a device's certificate, and pin, list or remove device keys.",
    subcommands = {TrustCommand.Show.class, TrustCommand.Pin.class, TrustCommand.ListPins.class,
        TrustCommand.Remove.class})
final class TrustCommand extends Group {
    static Map<String, String> env = System.getenv();

    /** What a TLS handshake with the device showed; no request is sent. */
    static final class Peer {
        final String device;
        final X509Certificate[] chain;
        /** The version and cipher suite negotiated: the device's best, as every version is offered. */
        final String protocol;
        final String cipher;

        Peer(String device, X509Certificate[] chain, String protocol, String cipher) {
            this.device = device;
            this.chain = chain;
            this.protocol = protocol;
            this.cipher = cipher;
        }

        X509Certificate leaf() {
            return chain[0];
        }

        /** "RSA, 1024 bits", "EC, 256 bits". */
        String keyType() {
            PublicKey k = leaf().getPublicKey();
            if (k instanceof RSAPublicKey) return "RSA, " + ((RSAPublicKey) k).getModulus().bitLength() + " bits";
            if (k instanceof ECPublicKey) return "EC, " + ((ECPublicKey) k).getParams().getOrder().bitLength() + " bits";
            return k.getAlgorithm();
        }

        /**
         * Why only a pin with the legacy setting lets the library reach the device, or null when a
         * pin alone (or the chain) does: the library's OpenSSL speaks TLS 1.0 and 1.1, whose
         * signatures are MD5+SHA-1 or SHA-1, only at security level 0. A weak key or a SHA-1
         * certificate on TLS 1.2 fails only the chain check, which a pin replaces.
         */
        String legacyReason() {
            if (protocol.equals("TLSv1") || protocol.equals("TLSv1.1") || protocol.startsWith("SSL"))
                return "the device speaks " + protocol + " at most, with signatures of MD5+SHA-1 or SHA-1";
            return null;
        }
    }

    /**
     * What the JVM's TLS refuses by default, less the old protocol versions and
     * weak keys of old switches. Set only by the certificate fetch of show and
     * pin: the setting is process-wide and is read when TLS is first used, and
     * these commands run in a JVM of their own that sends nothing past the
     * handshake and trusts nothing it sees (the answer is only shown, or its
     * key pinned after a yes).
     */
    /** What a pin's legacy setting lowers in the library, as the question and the help say it. */
    static final String LOWERED = "TLS 1.0 and 1.1, OpenSSL security level 0 (SHA-1 and MD5+SHA-1 signatures,"
        + " keys below 2048 bits) and servers without secure renegotiation";

    /** Every TLS version, so that the one negotiated is the device's best. */
    static final String[] OFFERED_PROTOCOLS = {"TLSv1.3", "TLSv1.2", "TLSv1.1", "TLSv1"};

    static final String FETCH_DISABLED_ALGORITHMS = "SSLv3, RC4, DES, MD5withRSA, NULL, anon";

    /** Takes whatever the device shows, so that it can be looked at; nothing is sent under it. */
    private static final class Capture extends X509ExtendedTrustManager {
        X509Certificate[] chain;

        public void checkServerTrusted(X509Certificate[] c, String a, Socket s) {
            chain = c;
        }

        public void checkServerTrusted(X509Certificate[] c, String a, SSLEngine e) {
            chain = c;
        }

        public void checkServerTrusted(X509Certificate[] c, String a) {
            chain = c;
        }

        public void checkClientTrusted(X509Certificate[] c, String a, Socket s) throws CertificateException {
            throw new CertificateException("not a server");
        }

        public void checkClientTrusted(X509Certificate[] c, String a, SSLEngine e) throws CertificateException {
            throw new CertificateException("not a server");
        }

        public void checkClientTrusted(X509Certificate[] c, String a) throws CertificateException {
            throw new CertificateException("not a server");
        }

        public X509Certificate[] getAcceptedIssuers() {
            return new X509Certificate[0];
        }
    }

    static Peer fetch(String device, int port, int timeoutSeconds) throws IOException, GeneralSecurityException {
        Security.setProperty("jdk.tls.disabledAlgorithms", FETCH_DISABLED_ALGORITHMS);
        Capture capture = new Capture();
        SSLContext tls = SSLContext.getInstance("TLS");
        tls.init(null, new TrustManager[] {capture}, null);
        String protocol, cipher;
        try (Socket raw = new Socket()) {
            raw.connect(new InetSocketAddress(device, port), 5000);
            raw.setSoTimeout(timeoutSeconds * 1000);
            try (SSLSocket s = (SSLSocket) tls.getSocketFactory().createSocket(raw, device, port, false)) {
                List<String> offered = new ArrayList<>(List.of(OFFERED_PROTOCOLS));
                offered.retainAll(Arrays.asList(s.getSupportedProtocols()));
                s.setEnabledProtocols(offered.toArray(new String[0]));
                s.startHandshake();
                protocol = s.getSession().getProtocol();
                cipher = s.getSession().getCipherSuite();
            }
        }
        if (capture.chain == null || capture.chain.length == 0) throw new IOException(device + " showed no certificate");
        return new Peer(device, capture.chain, protocol, cipher);
    }

    /** Whether the library's verification would take the certificate, and if not, why. */
    static final class Verdict {
        final List<String> sources = new ArrayList<>();
        final List<String> notes = new ArrayList<>();
        String failure; // null when it verifies

        boolean verifies() {
            return failure == null;
        }
    }

    static Verdict verify(Peer peer) {
        Verdict v = new Verdict();
        Set<X509Certificate> trusted = new HashSet<>();
        TrustFiles.Source bundle = TrustFiles.read(TrustFiles.platformBundle(env), false, false);
        if (bundle.taken()) {
            List<X509Certificate> certs = TrustFiles.certificates(bundle.text);
            trusted.addAll(certs);
            v.sources.add("platform bundle " + bundle.path + " (" + certs.size() + " certificates)");
        } else {
            v.notes.add("platform bundle " + bundle.path + " " + (bundle.present ? bundle.refused : "is missing"));
        }
        TrustFiles.Source file = TrustFiles.read(TrustFiles.trustFile(env), TrustFiles.trustFileNamed(env), true);
        if (file.taken()) {
            List<X509Certificate> certs = TrustFiles.certificates(file.text);
            if (certs.isEmpty()) {
                v.notes.add("trust file " + file.path + " ignored: not a PEM file of certificates");
            } else {
                trusted.addAll(certs);
                v.sources.add("trust file " + file.path + " (" + certs.size() + " certificates)");
            }
        } else if (file.present) {
            v.notes.add("trust file " + file.path + " ignored: " + file.refused);
        }
        v.failure = chainFailure(peer.chain, trusted);
        if (v.failure == null) v.failure = nameFailure(peer.device, peer.leaf());
        return v;
    }

    /** Null when the chain leads to a trusted certificate; a trusted certificate may be the device's own. */
    private static String chainFailure(X509Certificate[] chain, Set<X509Certificate> trusted) {
        int cut = chain.length;
        for (int i = 0; i < chain.length; i++) {
            if (trusted.contains(chain[i])) {
                cut = i;
                break;
            }
        }
        try {
            if (cut == 0) {
                chain[0].checkValidity();
                return null;
            }
            if (trusted.isEmpty()) return "no trusted certificate was found";
            Set<TrustAnchor> anchors = new HashSet<>();
            for (X509Certificate c : trusted) anchors.add(new TrustAnchor(c, null));
            PKIXParameters params = new PKIXParameters(anchors);
            params.setRevocationEnabled(false);
            List<X509Certificate> path = new ArrayList<>(Arrays.asList(chain).subList(0, cut));
            CertificateFactory f = CertificateFactory.getInstance("X.509");
            CertPathValidator.getInstance("PKIX").validate(f.generateCertPath(path), params);
            return null;
        } catch (CertificateExpiredException e) {
            return "the certificate expired on " + chain[0].getNotAfter().toInstant();
        } catch (CertificateNotYetValidException e) {
            return "the certificate is not valid before " + chain[0].getNotBefore().toInstant();
        } catch (CertPathValidatorException e) {
            if (e.getReason() == CertPathValidatorException.BasicReason.EXPIRED) return "a certificate of the chain expired";
            if (e.getReason() == CertPathValidatorException.BasicReason.NOT_YET_VALID)
                return "a certificate of the chain is not valid yet";
            X509Certificate top = chain[Math.max(0, Math.min(cut, chain.length) - 1)];
            return "no trusted authority issued it (issuer " + top.getIssuerX500Principal().getName() + "): "
                + e.getMessage();
        } catch (GeneralSecurityException e) {
            return "the chain cannot be checked: " + e.getMessage();
        }
    }

    /** Null when the certificate names the device as libcurl requires: its address as an IP entry, a name as a DNS entry. */
    private static String nameFailure(String device, X509Certificate leaf) {
        boolean literal = device.matches("[0-9]{1,3}(\\.[0-9]{1,3}){3}");
        for (String[] n : altNames(leaf)) {
            try {
                if (literal && n[0].equals("IP") && InetAddress.getByName(n[1]).equals(InetAddress.getByName(device)))
                    return null;
            } catch (IOException e) {
                continue;
            }
            if (!literal && n[0].equals("DNS") && dnsMatch(n[1], device)) return null;
        }
        return "the certificate does not name " + device + (literal ? " as an IP address" : "")
            + "; it names " + describeNames(leaf);
    }

    private static boolean dnsMatch(String pattern, String host) {
        String p = pattern.toLowerCase(java.util.Locale.ROOT), h = host.toLowerCase(java.util.Locale.ROOT);
        if (p.startsWith("*.")) {
            int dot = h.indexOf('.');
            return dot > 0 && h.substring(dot).equals(p.substring(1));
        }
        return p.equals(h);
    }

    static List<String[]> altNames(X509Certificate cert) {
        List<String[]> out = new ArrayList<>();
        try {
            Collection<List<?>> names = cert.getSubjectAlternativeNames();
            if (names == null) return out;
            for (List<?> n : names) {
                int type = (Integer) n.get(0);
                String kind = type == 7 ? "IP" : type == 2 ? "DNS" : type == 1 ? "email" : type == 6 ? "URI" : "type " + type;
                out.add(new String[] {kind, String.valueOf(n.get(1))});
            }
        } catch (CertificateException e) {
            // An unreadable extension names nothing.
        }
        return out;
    }

    static String describeNames(X509Certificate cert) {
        List<String> parts = new ArrayList<>();
        for (String[] n : altNames(cert)) parts.add(n[0] + ":" + n[1]);
        return parts.isEmpty() ? "no alternative names" : String.join(", ", parts);
    }

    /** The pins file and what it holds now; its refusal, if any, in {@code refused}. */
    static TrustFiles.Source pinsSource() {
        return TrustFiles.read(TrustFiles.configFile(env, "pins"), false, true);
    }

    static Map<String, List<String>> pins(TrustFiles.Source s) {
        return s.taken() ? PinsFile.pins(s.text) : Map.of();
    }

    /**
     * The certificate and the verdict are the answer (stdout, kept by -q);
     * trust sources that were left out are notes about local files (stderr).
     */
    static void print(Out out, Peer peer, int port, Verdict v) {
        X509Certificate leaf = peer.leaf();
        java.io.PrintStream o = out.term.out;
        o.println("device: " + peer.device + ":" + port);
        o.println("subject: " + leaf.getSubjectX500Principal().getName());
        o.println("issuer: " + leaf.getIssuerX500Principal().getName());
        o.println("valid: " + leaf.getNotBefore().toInstant() + " to " + leaf.getNotAfter().toInstant());
        o.println("alternative names: " + describeNames(leaf));
        o.println("key: " + TrustFiles.keyHash(leaf));
        if (peer.chain.length > 1) o.println("chain: " + peer.chain.length + " certificates");
        o.println("protocol: " + peer.protocol);
        o.println("cipher: " + peer.cipher);
        o.println("key type: " + peer.keyType());
        o.println("signature: " + leaf.getSigAlgName());
        for (String s : v.sources) o.println("checked against: " + s);
        o.println(v.verifies() ? "verifies: yes" : "verifies: no: " + v.failure);
        String legacy = peer.legacyReason();
        o.println(legacy == null ? "legacy: not needed" : "legacy: needed: " + legacy
            + "; only a pin with the legacy setting lets the library reach it");
        TrustFiles.Source pinsFile = pinsSource();
        List<String> keys = pins(pinsFile).get(peer.device);
        boolean marked = pinsFile.taken() && PinsFile.legacy(pinsFile.text).contains(peer.device);
        if (keys == null) o.println("pinned: no");
        else o.println(keys.contains(TrustFiles.keyHash(leaf)) ? "pinned: yes, this key" + (marked ? ", legacy" : "")
            : "pinned: a different key (" + String.join(", ", keys) + "): the library refuses this device");
        o.flush();
    }

    static void printJson(Out out, Peer peer, int port, Verdict v) {
        X509Certificate leaf = peer.leaf();
        JsonLine l = new JsonLine("certificate").put("device", peer.device).put("port", port)
            .put("subject", leaf.getSubjectX500Principal().getName())
            .put("issuer", leaf.getIssuerX500Principal().getName())
            .put("not_before", leaf.getNotBefore().toInstant().toString())
            .put("not_after", leaf.getNotAfter().toInstant().toString())
            .put("alternative_names", describeNames(leaf)).put("key", TrustFiles.keyHash(leaf))
            .put("verifies", v.verifies());
        if (!v.verifies()) l.put("reason", v.failure);
        l.put("protocol", peer.protocol).put("cipher", peer.cipher).put("key_type", peer.keyType())
            .put("signature", leaf.getSigAlgName());
        l.put("legacy_needed", peer.legacyReason() != null);
        if (peer.legacyReason() != null) l.put("legacy_reason", peer.legacyReason());
        List<String> keys = pins(pinsSource()).get(peer.device);
        out.line(l.put("pinned", keys != null && keys.contains(TrustFiles.keyHash(leaf))));
    }

    /** The notes of a verdict and of a pins file that the library leaves out. */
    static void notes(Out out, String command, String device, Verdict v) {
        for (String n : v.notes) out.note(command + " " + device + ": " + n);
        TrustFiles.Source pinsFile = pinsSource();
        if (pinsFile.present && !pinsFile.taken())
            out.note(command + " " + device + ": pins file " + pinsFile.path + " ignored: " + pinsFile.refused);
    }

    /** The pins file to change or list: one that the library would leave out is a local-file failure. */
    static TrustFiles.Source usablePins() {
        TrustFiles.Source file = pinsSource();
        if (file.path == null)
            throw new Exit.Failure(Exit.LOCAL_FILE, "no place for the pins file: set " + (HostSystem.windows() ? "APPDATA" : "HOME or XDG_CONFIG_HOME"));
        if (file.present && !file.taken())
            throw LocalFile.failure(file.path.toString(), file.refused + "; the library ignores it until that is fixed");
        return file;
    }

    /**
     * Runs {@code change} on the pins file as it is now, holding the lock
     * beside it from the read to the rename: two runs that pin at once both
     * keep their lines.
     */
    @SuppressWarnings("try") // the lock is held, not used
    static int change(java.util.function.ToIntFunction<TrustFiles.Source> change) {
        Path file = usablePins().path;
        PinsFile.Lock held;
        try {
            held = PinsFile.lock(file);
        } catch (IOException e) {
            throw LocalFile.failure(PinsFile.lockFile(file).toString(), LocalFile.reason(e));
        }
        try (held) {
            return change.applyAsInt(usablePins());
        } catch (IOException e) {
            throw LocalFile.failure(PinsFile.lockFile(file).toString(), LocalFile.reason(e));
        }
    }

    static void write(Path file, String text) {
        try {
            PinsFile.write(file, text);
        } catch (IOException e) {
            throw LocalFile.failure(file.toString(), LocalFile.reason(e));
        }
    }

    abstract static class OnDevice extends ToolCommand {
        @Parameters(index = "0", paramLabel = "DEVICE", description = "Device address (dotted IPv4).")
        String device;

        @Option(names = "--port", defaultValue = "443", description = "Command port of the device (default: ${DEFAULT-VALUE}).")
        int port;

        @Option(names = "--timeout", paramLabel = "SECONDS", defaultValue = "10", description = "Handshake timeout in seconds (default: ${DEFAULT-VALUE}).")
        int timeout;

        /** The device's certificate, or null once the failure to get it has been said (exit 4). */
        Peer fetch(Out out) {
            if (timeout < 1 || timeout > Options.TIMEOUT_MAX)
                throw new ParameterException(leaf.commandLine(), "--timeout takes 1 to " + Options.TIMEOUT_MAX + " seconds");
            try {
                return TrustCommand.fetch(device, port, timeout);
            } catch (IOException | GeneralSecurityException e) {
                out.fail(name(), device, Exit.UNREACHABLE, "no certificate: " + e.getMessage(), null);
                return null;
            }
        }
    }

    @Command(name = "show", mixinStandardHelpOptions = true,
        description = {"Fetch DEVICE's certificate in a TLS handshake (no command is sent) and show its subject,"
            + " issuer, validity, alternative names and key, the protocol, cipher, key type and signature, whether"
            + " the library's verification (platform bundle and trust file) takes it, and why not, and whether"
            + " only a pin with the legacy setting reaches it.",
            "Exit status 0 when the certificate was fetched, whether it verifies or not (the output says which),"
                + " 4 when no TLS connection could be made."})
    static final class Show extends OnDevice {
        int run(Tool tool) {
            Options.checkAddress(leaf, device, port);
            Out out = tool.out;
            Peer peer = fetch(out);
            if (peer == null) return Exit.UNREACHABLE;
            Verdict v = verify(peer);
            if (out.json) printJson(out, peer, port, v);
            else print(out, peer, port, v);
            notes(out, name(), device, v);
            return Exit.OK;
        }
    }

    @Command(name = "pin", mixinStandardHelpOptions = true,
        description = {"Fetch DEVICE's certificate, show it, and after confirmation write its key to the pins file:"
            + " from then on the library trusts DEVICE by that key alone, in place of the chain and the name."
            + " A device that speaks only TLS 1.0 or 1.1 needs --legacy.",
            "Exit status 0 when the key was pinned, 1 when the answer was no or the device needs --legacy,"
                + " 2 off a terminal without --yes,"
                + " 4 when no TLS connection could be made, 6 when the pins file cannot be used."})
    static final class Pin extends OnDevice {
        @Option(names = "--yes", description = "Pin without asking (needed when the output is not a terminal).")
        boolean yes;

        @Option(names = "--legacy", description = "Also let the library speak to this device alone as its old"
            + " firmware needs: " + LOWERED + ".")
        boolean legacy;

        int run(Tool tool) throws IOException {
            Options.checkAddress(leaf, device, port);
            Out out = tool.out;
            Term t = tool.term;
            // Off a terminal nobody can answer; said before the device is contacted.
            if (!yes && !t.tty)
                throw new ParameterException(leaf.commandLine(), "not a terminal to ask on; check the key with"
                    + " 'swlink trust show " + device + "', then give --yes");
            TrustFiles.Source file = usablePins();
            Peer peer = fetch(out);
            if (peer == null) return Exit.UNREACHABLE;
            Verdict v = verify(peer);
            if (!(yes && out.quiet)) {
                if (out.json) printJson(out, peer, port, v);
                else print(out, peer, port, v);
            }
            notes(out, name(), device, v);
            String key = TrustFiles.keyHash(peer.leaf());
            String needs = peer.legacyReason();
            if (needs != null && !legacy)
                return out.fail(name(), device, Exit.FAILED, "needs the legacy setting (" + needs + "): pin it with"
                    + " --legacy, or better upgrade its firmware; nothing written", null);
            if (legacy && needs == null)
                out.note(name() + " " + device + ": the legacy setting is not needed for it; pinned with it as asked");
            if (!yes) {
                t.out.print("Pin " + key + " for " + device + (legacy ? " with the legacy setting, which lowers for this"
                    + " device alone: " + LOWERED : "") + "? [y/N] ");
                t.out.flush();
                String answer = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8)).readLine();
                if (answer == null || !answer.trim().toLowerCase(java.util.Locale.ROOT).startsWith("y"))
                    return out.fail(name(), device, Exit.FAILED, "nothing written", null);
            }
            change(now -> {
                write(now.path, PinsFile.replaced(now.taken() ? now.text : "", device, key, legacy));
                return 0;
            });
            return out.ok(name(), device, "pinned " + device + " " + key + (legacy ? " legacy" : "") + " in " + file.path, 0);
        }
    }

    @Command(name = "list", mixinStandardHelpOptions = true, description = {"List the pinned device keys.",
        "Exit status 0, or 6 when the pins file cannot be used."})
    static final class ListPins extends ToolCommand {
        int run(Tool tool) {
            Out out = tool.out;
            TrustFiles.Source file = usablePins();
            StringBuilder text = new StringBuilder();
            Set<String> legacy = file.taken() ? PinsFile.legacy(file.text) : Set.of();
            for (Map.Entry<String, List<String>> e : pins(file).entrySet()) {
                boolean marked = legacy.contains(e.getKey());
                for (String key : e.getValue()) {
                    if (out.json) out.line(new JsonLine("pin").put("device", e.getKey()).put("key", key).put("legacy", marked));
                    else text.append(e.getKey()).append(' ').append(key).append(marked ? " legacy" : "").append('\n');
                }
            }
            out.data(text.toString());
            return Exit.OK;
        }
    }

    @Command(name = "remove", mixinStandardHelpOptions = true,
        description = {"Remove DEVICE's pins: the library verifies it by chain and name again.",
            "Exit status 0 when pins were removed, 1 when DEVICE had none, 6 when the pins file cannot be used."})
    static final class Remove extends ToolCommand {
        @Parameters(index = "0", paramLabel = "DEVICE", description = "Device address.")
        String device;

        int run(Tool tool) {
            Options.ipv4(leaf, "DEVICE", device);
            Out out = tool.out;
            return change(file -> {
                if (!pins(file).containsKey(device)) return out.fail(name(), device, Exit.FAILED, "no pin; nothing changed", null);
                write(file.path, PinsFile.replaced(file.text, device, null));
                return out.ok(name(), device, "removed its pins from " + file.path, 0);
            });
        }
    }
}
