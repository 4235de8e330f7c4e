// Encode and decode of a 1 MiB data leaf and of a container of 64 small
// leaves, each beside a plain memcpy of the same number of bytes, so the
// ratios codec/memcpy come from one run on one machine.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "codec/tags.h"
#include "codec/tlv.h"

namespace swl {
namespace {

constexpr uint32_t big_size = 1 << 20;
constexpr int small_count = 64;
constexpr uint32_t small_size = 13; // padded to 24 bytes each on the wire

std::vector<uint8_t> wire_of(const tlv_elem* e) {
    std::vector<uint8_t> out(tlv_encoded_size(e));
    tlv_encode(e, out.data(), out.size());
    return out;
}

tlv_ptr big_leaf() {
    std::vector<uint8_t> data(big_size);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 31);
    tlv_ptr e(tlv_new());
    tlv_set(e.get(), tag_data, big_size, data.data());
    return e;
}

tlv_ptr small_container() {
    tlv_list* list = tlv_list_new();
    const uint8_t text[small_size] = {'a', 'b', 'c', 'd', 'e', 'f', 'g',
                                      'h', 'i', 'j', 'k', 'l', 'm'};
    for (int i = 0; i < small_count; ++i) {
        tlv_elem* leaf = tlv_new();
        tlv_set(leaf, tag_info_text, small_size, text);
        tlv_append(list, leaf);
    }
    tlv_ptr e(tlv_new());
    tlv_set_children(e.get(), tag_info, list);
    return e;
}

void run_memcpy(benchmark::State& state, size_t size) {
    std::vector<uint8_t> src(size, 0x5A), dst(size);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), size);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void run_encode(benchmark::State& state, const tlv_elem* e) {
    std::vector<uint8_t> out(tlv_encoded_size(e));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tlv_encode(e, out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

// A whole decode as a reply reader does it: a fresh element, filled from the
// received bytes, then released.
void run_decode(benchmark::State& state, const std::vector<uint8_t>& wire) {
    for (auto _ : state) {
        tlv_ptr e(tlv_new());
        benchmark::DoNotOptimize(tlv_set(e.get(), read_le32(wire.data()),
                                         read_le32(wire.data() + 4),
                                         wire.data() + tlv_header_size));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(wire.size()));
}

void BM_memcpy_1MiB_leaf_bytes(benchmark::State& state) {
    run_memcpy(state, tlv_header_size + big_size);
}
void BM_encode_1MiB_leaf(benchmark::State& state) {
    const tlv_ptr e = big_leaf();
    run_encode(state, e.get());
}
void BM_decode_1MiB_leaf(benchmark::State& state) {
    run_decode(state, wire_of(big_leaf().get()));
}

void BM_memcpy_64_leaves_bytes(benchmark::State& state) {
    run_memcpy(state, wire_of(small_container().get()).size());
}
void BM_encode_64_leaves(benchmark::State& state) {
    const tlv_ptr e = small_container();
    run_encode(state, e.get());
}
void BM_decode_64_leaves(benchmark::State& state) {
    run_decode(state, wire_of(small_container().get()));
}

BENCHMARK(BM_memcpy_1MiB_leaf_bytes);
BENCHMARK(BM_encode_1MiB_leaf);
BENCHMARK(BM_decode_1MiB_leaf);
BENCHMARK(BM_memcpy_64_leaves_bytes);
BENCHMARK(BM_encode_64_leaves);
BENCHMARK(BM_decode_64_leaves);

} // namespace
} // namespace swl
