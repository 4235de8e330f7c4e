package com.vorn.swlink;

/**
 * One line of --json output. Every line is one object whose first member is
 * "type" (device, result, error, progress, info, neigh, ...), so a reader
 * can dispatch on it without guessing from the other members.
 */
final class JsonLine {
    private final StringBuilder b = new StringBuilder("{");

    JsonLine(String type) {
        put("type", type);
        put("schema", 1);
    }

    private StringBuilder key(String name) {
        if (b.length() > 1) b.append(',');
        return Json.string(b, name).append(':');
    }

    /** A text member; null is written as JSON null (a field that was not learned). */
    JsonLine put(String name, String value) {
        key(name);
        if (value == null) b.append("null");
        else Json.string(b, value);
        return this;
    }

    JsonLine put(String name, long value) {
        key(name).append(value);
        return this;
    }

    JsonLine put(String name, boolean value) {
        key(name).append(value);
        return this;
    }

    JsonLine putNumberOrNull(String name, Long value) {
        key(name).append(value == null ? "null" : value.toString());
        return this;
    }

    @Override
    public String toString() {
        return b.toString() + "}";
    }
}
