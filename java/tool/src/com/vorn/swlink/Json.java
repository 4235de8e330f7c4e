package com.vorn.swlink;

/** The little JSON the tool writes: strings escaped, objects built by the callers. */
final class Json {
    private Json() {}

    /** Appends {@code s} as a JSON string. */
    static StringBuilder string(StringBuilder b, String s) {
        b.append('"');
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            switch (c) {
                case '"': b.append("\\\""); break;
                case '\\': b.append("\\\\"); break;
                case '\n': b.append("\\n"); break;
                case '\r': b.append("\\r"); break;
                case '\t': b.append("\\t"); break;
                default:
                    // Control characters, and the two separators some JSON readers take for line ends.
                    if (c < 0x20 || c == 0x7F || c == '\u2028' || c == '\u2029')
                        b.append(String.format("\\u%04x", (int) c));
                    else
                        b.append(c);
            }
        }
        return b.append('"');
    }

    static String string(String s) {
        return string(new StringBuilder(), s).toString();
    }
}
