package com.vorn.swlink;

import java.util.Locale;

/**
 * Hardware addresses: every usual written form is read (02:5e:00:00:01:01,
 * 02-5E-00-00-01-01, 025e.0000.0101, 025E00000101, and groups of one digit
 * such as 2:5e:0:0:1:1), and they are shown as 02:5e:00:00:01:01. The library
 * itself pairs digits in the order they come and fills what is missing with
 * zeros, so it is only ever handed the 12 digits read here.
 */
final class Mac {
    private Mac() {}

    /** The six bytes of {@code text}, or null when it is not a hardware address. */
    static byte[] parse(String text) {
        if (text == null) return null;
        String t = text.trim();
        // Each pattern admits six groups of one or two digits only.
        String[] groups;
        if (t.matches("[0-9A-Fa-f]{12}")) {
            groups = t.split("(?<=\\G..)");
        } else if (t.matches("[0-9A-Fa-f]{4}(\\.[0-9A-Fa-f]{4}){2}")) {
            groups = t.replace(".", "").split("(?<=\\G..)");
        } else if (t.matches("[0-9A-Fa-f]{1,2}([:-][0-9A-Fa-f]{1,2}){5}") && !(t.contains(":") && t.contains("-"))) {
            groups = t.split("[:-]");
        } else {
            return null;
        }
        byte[] b = new byte[6];
        for (int i = 0; i < 6; i++)
            b[i] = (byte) Integer.parseInt(groups[i], 16);
        return b;
    }

    /** 02:5e:00:00:01:01. */
    static String show(byte[] b) {
        StringBuilder s = new StringBuilder();
        for (int i = 0; i < b.length; i++) {
            if (i > 0) s.append(':');
            s.append(String.format("%02x", b[i] & 0xff));
        }
        return s.toString();
    }

    /** The form the library is handed: 12 upper-case digits. */
    static String digits(byte[] b) {
        return show(b).replace(":", "").toUpperCase(Locale.ROOT);
    }

    /** A MAC text from the library or a device shown the usual way; "-" for none (all zeros), as given if unreadable. */
    static String display(String text) {
        byte[] b = parse(text);
        if (b == null) return text == null || text.isEmpty() ? "-" : text;
        for (byte x : b)
            if (x != 0) return show(b);
        return "-";
    }

    /** Why a parsed MAC cannot be one device's: all zero, broadcast or multicast; null when it can. */
    static String notOneDevice(byte[] b) {
        boolean zero = true, ones = true;
        for (byte x : b) {
            zero &= x == 0;
            ones &= x == (byte) 0xFF;
        }
        if (zero) return "the all-zero MAC, which names no device";
        if (ones) return "the broadcast MAC, which names every device";
        if ((b[0] & 1) != 0) return "a multicast MAC (the low bit of its first byte is set), not one device's";
        return null;
    }
}
