package com.vorn.swlink;

import java.io.ByteArrayInputStream;
import java.io.DataInputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.net.SocketAddress;
import java.net.StandardProtocolFamily;
import java.nio.ByteBuffer;
import java.nio.channels.Channels;
import java.nio.channels.ServerSocketChannel;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.Arrays;
import picocli.CommandLine;

/**
 * A run of the tool started ahead of its command: the JVM is up and the
 * tool's classes loaded when the command arrives, which saves most of a
 * short command's time. Automation that runs many commands on one host
 * (the Ansible collection's modules) keeps a few of them parked in a
 * private folder and hands each one command; nothing else changes, since a
 * warm run is still one process per command, with its own log section, pin
 * record and exit.
 *
 * <p>In its folder the run listens on {@code PID.idle}, a Unix socket. A
 * client claims it by renaming that to {@code PID.claimed} (only one rename
 * can win) and connects there. The request: the line "swlink-warm 1", then
 * NUL-ended UTF-8 strings (the client's working folder, the argument count,
 * the arguments), then the standard input as a 4-byte big-endian length and
 * its bytes. The answer is frames of a type byte and a 4-byte big-endian
 * length: 'O' stdout bytes, 'E' stderr bytes, then 'X' with the exit status
 * as 4 bytes, or 'R' with the reason it was refused (the client then runs
 * the command the usual way). A client that goes away before the end stops
 * the command as a kill would (exit 143), pin undone. Unclaimed for the idle
 * time, the run removes its socket and ends.
 */
final class WarmRun {
    private WarmRun() {}

    static final String MAGIC = "swlink-warm 1";
    /** The most standard input a command is handed: a password or two. */
    static final int MAX_STDIN = 1 << 20;
    static final int MAX_ARGS = 256;
    static final int MAX_STRING = 1 << 16;
    /** A claim or a request that does not follow in this time ends the run. */
    static final long CLAIM_MS = 10_000;

    /** Refused, with the reason the client is given. */
    static final class Refused extends Exception {
        private static final long serialVersionUID = 1L;

        Refused(String reason) {
            super(reason);
        }
    }

    /** What a client asked for. */
    static final class Request {
        final String[] args;
        final byte[] stdin;

        Request(String[] args, byte[] stdin) {
            this.args = args;
            this.stdin = stdin;
        }
    }

    /**
     * Parks in {@code folder} until a client hands over a command, runs it,
     * and ends the process with its status; ends quietly (status 0) when
     * no one claims it within {@code idleSeconds}.
     */
    static void park(Path folder, int idleSeconds) {
        Prepared ready = prepare();
        long pid = ProcessHandle.current().pid();
        Path idle = folder.resolve(pid + ".idle");
        Path claimed = folder.resolve(pid + ".claimed");
        SocketChannel client;
        Watch watch = new Watch(idle, claimed, idleSeconds * 1000L);
        try (ServerSocketChannel server = unixServer()) {
            server.bind(unixAddress(idle));
            watch.start();
            client = server.accept();
            watch.accepted();
            Files.deleteIfExists(claimed);
            Files.deleteIfExists(idle);
        } catch (IOException e) {
            System.err.println("swlink: cannot park in " + folder + ": " + e);
            System.exit(Exit.LOCAL_FILE);
            return;
        }
        System.exit(serve(client, ready, watch));
    }

    /** The coming command's line, made before it comes; its streams are bound to the client's at the claim. */
    private static final class Prepared {
        final Relay out = new Relay();
        final Relay err = new Relay();
        final Term term;
        final CommandLine line;

        Prepared() {
            Term launcher = Term.fromLauncher();
            term = new Term(new PrintStream(out, true, StandardCharsets.UTF_8),
                new PrintStream(err, true, StandardCharsets.UTF_8), false, false, launcher.log, launcher.lines,
                launcher.trace);
            line = Swlink.commandLine(term);
        }
    }

    /** Loads and starts what every command needs: the command model with its classes, and the native library. */
    private static Prepared prepare() {
        rehearse();
        Prepared ready = new Prepared();
        try {
            Swlink.tool().handler();
        } catch (NativeLibrary.Unavailable e) {
            // The command tries again, and says why on the client's stderr.
        }
        return ready;
    }

    /**
     * Goes once through what a command on one device does before its native
     * call, on nothing real (loopback, a documentation address, `ip -V`),
     * so that loading and first runs of that code are behind the command.
     */
    private static void rehearse() {
        PrintStream nowhere = new PrintStream(OutputStream.nullOutputStream(), true, StandardCharsets.UTF_8);
        CommandLine scratch = Swlink.commandLine(new Term(nowhere, nowhere, false, null));
        try {
            scratch.parseArgs("--json", "config", "export", "192.0.2.1", "x.cfg", "--password-file", "-");
            Neighbour.localAddressFor("127.0.0.1", 443);
            Neighbour.onLink("127.0.0.1");
            ArpCommand.ip("-V");
        } catch (IOException | RuntimeException e) {
            // A rehearsal: the command itself meets and reports whatever fails here.
        }
    }

    /** Writes to nowhere until it is pointed at the client. */
    private static final class Relay extends OutputStream {
        volatile OutputStream target = OutputStream.nullOutputStream();

        @Override
        public void write(int b) throws IOException {
            target.write(b);
        }

        @Override
        public void write(byte[] b, int off, int len) throws IOException {
            target.write(b, off, len);
        }
    }

    /*
     * Unix sockets came with Java 16, and the tool is built for 11: the
     * calls are found at run time, and a warm run on an older Java ends
     * at once, its client running the command the usual way.
     */
    private static ServerSocketChannel unixServer() throws IOException {
        try {
            java.net.ProtocolFamily unix = StandardProtocolFamily.valueOf("UNIX");
            return (ServerSocketChannel) ServerSocketChannel.class.getMethod("open", java.net.ProtocolFamily.class)
                .invoke(null, unix);
        } catch (ReflectiveOperationException | IllegalArgumentException e) {
            throw new IOException("warm runs need Java 16 or later", e);
        }
    }

    private static SocketAddress unixAddress(Path path) throws IOException {
        try {
            return (SocketAddress) Class.forName("java.net.UnixDomainSocketAddress").getMethod("of", Path.class)
                .invoke(null, path);
        } catch (ReflectiveOperationException e) {
            throw new IOException("warm runs need Java 16 or later", e);
        }
    }

    /** Runs the one command of the client on the line; returns the process's exit status. */
    private static int serve(SocketChannel client, Prepared ready, Watch watch) {
        Frames frames = new Frames(client);
        InputStream in = Channels.newInputStream(client);
        Request request;
        try {
            request = read(new DataInputStream(in), Path.of("").toAbsolutePath().toString());
            watch.asked();
        } catch (Refused e) {
            frames.send('R', e.getMessage().getBytes(StandardCharsets.UTF_8));
            unused("refused: " + e.getMessage());
            return 0;
        } catch (IOException e) {
            unused("its client went away before asking");
            return 0;
        }
        Thread gone = new Thread(() -> {
            try {
                while (in.read() >= 0) {
                    // Nothing more is sent; the connection's end is the client's.
                }
            } catch (IOException e) {
                // Gone all the same.
            }
            if (!frames.ended()) System.exit(143);
        }, "swlink-warm-client");
        gone.setDaemon(true);
        gone.start();
        System.setIn(new ByteArrayInputStream(request.stdin));
        ready.out.target = frames.stream('O');
        ready.err.target = frames.stream('E');
        int status = Swlink.run(ready.term, ready.line, request.args);
        frames.exit(status);
        return status;
    }

    /** The request, or Refused when this run cannot serve it as the client means it. */
    static Request read(DataInputStream in, String cwd) throws IOException, Refused {
        if (!MAGIC.equals(string(in, '\n'))) throw new Refused("not a request of this version");
        String theirs = string(in, '\0');
        int count;
        try {
            count = Integer.parseInt(string(in, '\0'));
        } catch (NumberFormatException e) {
            throw new Refused("a bad argument count");
        }
        if (count < 0 || count > MAX_ARGS) throw new Refused("a bad argument count");
        String[] args = new String[count];
        for (int i = 0; i < count; i++) args[i] = string(in, '\0');
        int length = in.readInt();
        if (length < 0 || length > MAX_STDIN) throw new Refused("standard input of " + length + " bytes");
        byte[] stdin = in.readNBytes(length);
        if (stdin.length != length) throw new EOFException();
        // Relative paths mean the client's folder, and a JVM cannot change its own.
        if (!theirs.equals(cwd)) throw new Refused("started in " + cwd + ", asked from " + theirs);
        // These take settings that the launcher exports before the JVM starts.
        String command = Arrays.stream(args).filter(a -> !a.startsWith("-")).findFirst().orElse("");
        if (command.equals("sweep") || command.equals("discover"))
            throw new Refused(command + " takes its pacing from the launcher");
        return new Request(args, stdin);
    }

    private static String string(DataInputStream in, char end) throws IOException, Refused {
        byte[] b = new byte[256];
        int n = 0;
        while (true) {
            int c = in.read();
            if (c < 0) throw new EOFException();
            if (c == end) return new String(b, 0, n, StandardCharsets.UTF_8);
            if (n == MAX_STRING) throw new Refused("an argument of over " + MAX_STRING + " bytes");
            if (n == b.length) b = Arrays.copyOf(b, b.length * 2);
            b[n++] = (byte) c;
        }
    }

    /** The answer's frames, written whole from any thread. */
    static final class Frames {
        private final SocketChannel channel;
        private boolean ended;

        Frames(SocketChannel channel) {
            this.channel = channel;
        }

        synchronized void send(char type, byte[] data) {
            if (ended) return;
            ByteBuffer b = ByteBuffer.allocate(5 + data.length);
            b.put((byte) type).putInt(data.length).put(data).flip();
            try {
                while (b.hasRemaining()) channel.write(b);
            } catch (IOException e) {
                // The client is gone; its watcher ends the run.
            }
            if (type == 'X' || type == 'R') ended = true;
        }

        synchronized boolean ended() {
            return ended;
        }

        void exit(int status) {
            send('X', ByteBuffer.allocate(4).putInt(status).array());
        }

        OutputStream stream(char type) {
            return new OutputStream() {
                @Override
                public void write(int b) {
                    send(type, new byte[] {(byte) b});
                }

                @Override
                public void write(byte[] b, int off, int len) {
                    if (len > 0) send(type, Arrays.copyOfRange(b, off, off + len));
                }
            };
        }
    }

    /**
     * Ends an unclaimed run after its idle time, and a claimed one whose
     * client neither connects nor asks in time. The rename to ".expired"
     * decides between the idle end and a client's claim, which renames the
     * same socket.
     */
    private static final class Watch extends Thread {
        private final Path idle;
        private final Path claimed;
        private final long idleMs;
        private volatile long acceptedAt;
        private volatile boolean asked;

        Watch(Path idle, Path claimed, long idleMs) {
            super("swlink-warm-watch");
            setDaemon(true);
            this.idle = idle;
            this.claimed = claimed;
            this.idleMs = idleMs;
        }

        void accepted() {
            acceptedAt = System.nanoTime();
        }

        /** The client's request is in: the command's own time is its own. */
        void asked() {
            asked = true;
        }

        @Override
        public void run() {
            long start = System.nanoTime();
            long claimedAt = 0;
            while (true) {
                try {
                    Thread.sleep(200);
                } catch (InterruptedException e) {
                    return;
                }
                long now = System.nanoTime();
                if (acceptedAt != 0) {
                    // The request follows the connection at once.
                    if (asked) return;
                    if ((now - acceptedAt) / 1_000_000 > CLAIM_MS) unused("its client asked nothing");
                    continue;
                }
                if (claimedAt == 0 && !Files.exists(idle)) claimedAt = now;
                if (claimedAt != 0) {
                    if ((now - claimedAt) / 1_000_000 > CLAIM_MS) {
                        quietly(claimed);
                        unused("claimed, but no client came");
                    }
                    continue;
                }
                if ((now - start) / 1_000_000 >= idleMs) {
                    Path expired = idle.resolveSibling(idle.getFileName().toString().replace(".idle", ".expired"));
                    try {
                        Files.move(idle, expired, StandardCopyOption.ATOMIC_MOVE);
                    } catch (NoSuchFileException e) {
                        claimedAt = now;
                        continue;
                    } catch (IOException e) {
                        // The folder is gone or unusable: no client can come.
                    }
                    quietly(expired);
                    unused("unclaimed for " + idleMs / 1000 + " s");
                }
            }
        }
    }

    /** Ends a run that ran no command, its section of the log closed with why. */
    private static void unused(String why) {
        new LibraryLog(Term.fromLauncher()).merge("--- swlink: warm run ended unused: " + why);
        System.exit(0);
    }

    private static void quietly(Path p) {
        try {
            Files.deleteIfExists(p);
        } catch (IOException e) {
            // Nothing to be done.
        }
    }
}
