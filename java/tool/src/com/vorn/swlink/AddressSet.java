package com.vorn.swlink;

import java.util.BitSet;
import java.util.Map;
import java.util.TreeMap;
import java.util.function.LongConsumer;

/**
 * A set of IPv4 addresses in pages of 65536 bits, so that a sweep of a
 * large range costs a bit per address, not an object: a /8 is 2 MiB.
 * Walked in ascending order.
 */
final class AddressSet {
    private final TreeMap<Long, BitSet> pages = new TreeMap<>();
    private long size;

    void add(long address) {
        BitSet page = pages.computeIfAbsent(address >>> 16, k -> new BitSet(1 << 16));
        int bit = (int) (address & 0xFFFF);
        if (!page.get(bit)) {
            page.set(bit);
            size++;
        }
    }

    /** Adds a dotted address; anything else is left out. */
    void add(String dotted) {
        long v = DeviceRecord.ipv4Value(dotted);
        if (v <= 0xFFFFFFFFL) add(v);
    }

    boolean contains(long address) {
        BitSet page = pages.get(address >>> 16);
        return page != null && page.get((int) (address & 0xFFFF));
    }

    boolean contains(String dotted) {
        long v = DeviceRecord.ipv4Value(dotted);
        return v <= 0xFFFFFFFFL && contains(v);
    }

    long size() {
        return size;
    }

    void forEach(LongConsumer each) {
        for (Map.Entry<Long, BitSet> e : pages.entrySet()) {
            long base = e.getKey() << 16;
            BitSet page = e.getValue();
            for (int b = page.nextSetBit(0); b >= 0; b = page.nextSetBit(b + 1)) each.accept(base + b);
        }
    }
}
