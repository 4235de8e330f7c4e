package com.vorn.swlink;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/**
 * The Windows launcher's channel. swlink.exe starts the JVM with this class
 * as its main class and names a pipe, which only this JVM may open, in
 * swlink.launcher. A Windows JVM reads its command line in the ANSI code
 * page, so the tool's properties and arguments come through the pipe
 * instead, exact; so do password prompts, which the launcher reads from the
 * console with echo off, as Secret reads /dev/tty on Linux.
 *
 * <p>One request a line, one answer a line; every text is the hex of its
 * UTF-8 bytes, "-" when empty: {@code props} gives {@code ok KEY VALUE ...},
 * {@code args} gives {@code ok ARG ...}, {@code ask PROMPT} gives
 * {@code ok SECRET}, or {@code none} at the end of input, on Ctrl-C or
 * without a console; {@code confirm PROMPT} the same with echo, for a yes/no
 * question.
 */
final class LauncherChannel {
    private static LauncherChannel open;

    private final InputStream in;
    private final OutputStream out;

    LauncherChannel(InputStream in, OutputStream out) {
        this.in = in;
        this.out = out;
    }

    public static void main(String[] ignored) throws IOException {
        LauncherChannel c = channel();
        if (c == null) throw new IOException("swlink.launcher names no pipe: start the tool with swlink.exe");
        List<String> props = c.request("props");
        for (int i = 0; i + 1 < props.size(); i += 2) System.setProperty(props.get(i), props.get(i + 1));
        Swlink.main(c.request("args").toArray(new String[0]));
    }

    /** Whether the launcher asks on a console for this run. */
    static boolean present() {
        return System.getProperty("swlink.launcher") != null;
    }

    static boolean canAsk() {
        return "1".equals(System.getProperty("swlink.console"));
    }

    /** Asks with {@code prompt} on the launcher's console, without echo; null when it could not. */
    static String ask(String prompt) {
        return question("ask", prompt);
    }

    /** Asks a yes/no question on the launcher's console, with echo; null when it could not. */
    static String confirm(String prompt) {
        return question("confirm", prompt);
    }

    private static String question(String verb, String prompt) {
        try {
            LauncherChannel c = channel();
            List<String> answer = c == null ? null : c.request(verb, prompt);
            return answer == null || answer.size() != 1 ? null : answer.get(0);
        } catch (IOException e) {
            return null;
        }
    }

    private static synchronized LauncherChannel channel() throws IOException {
        String name = System.getProperty("swlink.launcher");
        if (open == null && name != null) {
            RandomAccessFile pipe = new RandomAccessFile(name, "rw");
            open = new LauncherChannel(new InputStream() {
                @Override
                public int read() throws IOException {
                    return pipe.read();
                }
            }, new OutputStream() {
                @Override
                public void write(byte[] b, int off, int len) throws IOException {
                    pipe.write(b, off, len);
                }

                @Override
                public void write(int b) throws IOException {
                    pipe.write(b);
                }
            });
        }
        return open;
    }

    /** One request; the answer's texts after "ok", or null for "none". */
    synchronized List<String> request(String verb, String... texts) throws IOException {
        StringBuilder line = new StringBuilder(verb);
        for (String t : texts) line.append(' ').append(encode(t));
        line.append('\n');
        out.write(line.toString().getBytes(StandardCharsets.US_ASCII));
        out.flush();
        ByteArrayOutputStream b = new ByteArrayOutputStream();
        for (int c; (c = in.read()) != '\n'; ) {
            if (c < 0) throw new IOException("the launcher closed its channel");
            b.write(c);
        }
        String[] words = b.toString(StandardCharsets.US_ASCII).split(" ", -1);
        if (words[0].equals("none")) return null;
        if (!words[0].equals("ok")) throw new IOException("the launcher refused '" + verb + "'");
        List<String> answer = new ArrayList<>();
        for (int i = 1; i < words.length; i++) answer.add(decode(words[i]));
        return answer;
    }

    static String encode(String text) {
        if (text.isEmpty()) return "-";
        StringBuilder h = new StringBuilder();
        for (byte x : text.getBytes(StandardCharsets.UTF_8)) h.append(Character.forDigit((x >> 4) & 15, 16))
            .append(Character.forDigit(x & 15, 16));
        return h.toString();
    }

    static String decode(String hex) throws IOException {
        if (hex.equals("-")) return "";
        if (hex.length() % 2 != 0) throw new IOException("a text of the launcher is not hex");
        byte[] bytes = new byte[hex.length() / 2];
        for (int i = 0; i < bytes.length; i++) {
            int hi = Character.digit(hex.charAt(2 * i), 16), lo = Character.digit(hex.charAt(2 * i + 1), 16);
            if (hi < 0 || lo < 0) throw new IOException("a text of the launcher is not hex");
            bytes[i] = (byte) (hi * 16 + lo);
        }
        return new String(bytes, StandardCharsets.UTF_8);
    }
}
