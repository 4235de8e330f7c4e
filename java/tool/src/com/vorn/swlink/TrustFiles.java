package com.vorn.swlink;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermission;
import java.security.GeneralSecurityException;
import java.security.MessageDigest;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.util.ArrayList;
import java.util.Base64;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The files the library trusts devices by, read the way it reads them: the
 * platform bundle, the optional trust file (SWLINK64_CA_FILE or the per-user
 * ca.pem) and the per-user pins file, each refused whole when it cannot be
 * read, is not what it should hold, or others than its owner may write it.
 */
final class TrustFiles {
    private TrustFiles() {}

    /** A file that was looked for: its certificates or lines, or why it is left out. */
    static final class Source {
        final Path path;
        final String refused; // null when the file was taken, or is absent
        final boolean present;
        final String text;

        Source(Path path, boolean present, String refused, String text) {
            this.path = path;
            this.present = present;
            this.refused = refused;
            this.text = text;
        }

        boolean taken() {
            return present && refused == null;
        }
    }

    /**
     * The settings file {@code name} where the library looks for it: on Linux
     * $XDG_CONFIG_HOME/swlink64, else $HOME/.config/swlink64, each only when
     * absolute; on Windows %APPDATA%\swlink64, the roaming application-data
     * folder, only when it names a drive or a share. Null when there is none.
     */
    static Path configFile(Map<String, String> env, String name) {
        if (HostSystem.windows()) {
            String appdata = env.get("APPDATA");
            if (appdata == null || !WINDOWS_ABSOLUTE.matcher(appdata).lookingAt()) return null;
            String folder = appdata.endsWith("\\") || appdata.endsWith("/") ? appdata : appdata + "\\";
            return Path.of(folder + "swlink64\\" + name);
        }
        String xdg = env.get("XDG_CONFIG_HOME");
        if (xdg != null && xdg.startsWith("/")) return Path.of(xdg, "swlink64", name);
        String home = env.get("HOME");
        if (home != null && home.startsWith("/")) return Path.of(home, ".config", "swlink64", name);
        return null;
    }

    private static final Pattern WINDOWS_ABSOLUTE = Pattern.compile("[A-Za-z]:[\\\\/]|[\\\\/]{2}");

    /** The trust file: the one the user named, else the per-user ca.pem. */
    static Path trustFile(Map<String, String> env) {
        return trustFileNamed(env) ? Path.of(env.get("SWLINK64_CA_FILE")) : configFile(env, "ca.pem");
    }

    /** Whether the user named the trust file (a named file that is missing is news). */
    static boolean trustFileNamed(Map<String, String> env) {
        String given = env.get("SWLINK64_CA_FILE");
        return given != null && !given.isEmpty();
    }

    /** The platform bundle OpenSSL loads by default. */
    static Path platformBundle(Map<String, String> env) {
        String given = env.get("SSL_CERT_FILE");
        if (given != null && !given.isEmpty()) return Path.of(given);
        Path openssl = Path.of("/usr/lib/ssl/cert.pem");
        return Files.exists(openssl) ? openssl : Path.of("/etc/ssl/certs/ca-certificates.crt");
    }

    private static final Set<PosixFilePermission> OTHERS_WRITE =
        Set.of(PosixFilePermission.GROUP_WRITE, PosixFilePermission.OTHERS_WRITE);

    /** Reads a user file with the library's checks; checks off for the platform's own bundle. */
    static Source read(Path path, boolean named, boolean checked) {
        if (path == null) return new Source(null, false, null, null);
        try {
            if (!Files.isRegularFile(path)) {
                if (!Files.exists(path, LinkOption.NOFOLLOW_LINKS) && !Files.exists(path))
                    throw new NoSuchFileException(path.toString());
                return new Source(path, true, "cannot be read (not a regular file)", null);
            }
            // Without mode bits (Windows) the file's access list holds the
            // rights, and only the library weighs it.
            if (checked && Files.getFileStore(path).supportsFileAttributeView("posix")) {
                Set<PosixFilePermission> mode = Files.getPosixFilePermissions(path);
                for (PosixFilePermission p : OTHERS_WRITE)
                    if (mode.contains(p)) return new Source(path, true, "writable by others than its owner", null);
            }
            String text = new String(Files.readAllBytes(path), StandardCharsets.ISO_8859_1);
            return new Source(path, true, null, text);
        } catch (NoSuchFileException e) {
            return named ? new Source(path, true, "cannot be read (No such file or directory)", null)
                : new Source(path, false, null, null);
        } catch (java.nio.file.AccessDeniedException e) {
            return new Source(path, true, "cannot be read (Permission denied)", null);
        } catch (IOException e) {
            return new Source(path, true, "cannot be read (" + e.getMessage() + ")", null);
        }
    }

    private static final Pattern PEM =
        Pattern.compile("-----BEGIN CERTIFICATE-----([A-Za-z0-9+/=\\s]*?)-----END CERTIFICATE-----");

    /** Every PEM certificate of a text; empty when there is none or a block does not decode. */
    static List<X509Certificate> certificates(String text) {
        List<X509Certificate> out = new ArrayList<>();
        try {
            CertificateFactory f = CertificateFactory.getInstance("X.509");
            Matcher m = PEM.matcher(text);
            while (m.find()) {
                byte[] der = Base64.getMimeDecoder().decode(m.group(1));
                out.add((X509Certificate) f.generateCertificate(new ByteArrayInputStream(der)));
            }
        } catch (GeneralSecurityException | IllegalArgumentException e) {
            return new ArrayList<>();
        }
        return out;
    }

    /** The key as libcurl pins it: sha256// and the base64 SHA-256 of the SubjectPublicKeyInfo. */
    static String keyHash(X509Certificate cert) {
        try {
            byte[] digest = MessageDigest.getInstance("SHA-256").digest(cert.getPublicKey().getEncoded());
            return "sha256//" + Base64.getEncoder().encodeToString(digest);
        } catch (GeneralSecurityException e) {
            throw new IllegalStateException(e);
        }
    }
}
