#include "engines/engine_key.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace ondrivel {

namespace {

// The radix sort's cost does not shrink with n: each pass clears, sums and scans 256
// counters. Below this many samples (few processes using the GPU) a comparison sort's
// n log2 n comparisons, under 6 n here, cost less; from here on the linear passes win.
constexpr std::size_t RADIX_MIN_SAMPLES = 64;

// Byte `index` of the key, 0 the lowest of its 16.
inline unsigned key_byte(const PackedKey& key, unsigned index) {
    const std::uint64_t half = index < 8 ? key.low : key.high;
    return static_cast<unsigned>(half >> ((index % 8) * 8)) & 0xFFu;
}

// Fills order[0, n) with the positions of `samples` in ascending key order, using
// order[n, 2n) as working space. Least-significant-byte-first radix sort with one pass per
// key byte that is not the same in every sample: real keys differ in a few bytes only
// (process ids, the low LUID part, the engine number), so this is a handful of linear
// passes where a comparison sort would need log2(n) of them.
void sorting_order(const std::vector<EngineSample>& samples, std::vector<std::uint32_t>& order) {
    const std::size_t n = samples.size();
    order.resize(2 * n);
    std::uint32_t* from = order.data();
    std::uint32_t* to = order.data() + n;
    for (std::size_t i = 0; i < n; ++i) from[i] = static_cast<std::uint32_t>(i);

    if (n < RADIX_MIN_SAMPLES) {
        std::sort(from, from + n,
                  [&](std::uint32_t a, std::uint32_t b) { return key_less(pack_key(samples[a].key), pack_key(samples[b].key)); });
        return;
    }

    std::uint64_t any_high = 0, all_high = ~std::uint64_t{0}, any_low = 0, all_low = ~std::uint64_t{0};
    for (const EngineSample& sample : samples) {
        const PackedKey key = pack_key(sample.key);
        any_high |= key.high;
        all_high &= key.high;
        any_low |= key.low;
        all_low &= key.low;
    }
    const PackedKey varying{any_high & ~all_high, any_low & ~all_low};
    unsigned passes[16];
    unsigned pass_count = 0;
    for (unsigned index = 0; index < 16; ++index) {
        if (key_byte(varying, index) != 0) passes[pass_count++] = index;
    }

    std::uint32_t counts[16][256] = {};
    for (const EngineSample& sample : samples) {
        const PackedKey key = pack_key(sample.key);
        for (unsigned pass = 0; pass < pass_count; ++pass) ++counts[pass][key_byte(key, passes[pass])];
    }
    for (unsigned pass = 0; pass < pass_count; ++pass) {
        std::uint32_t offset = 0;
        for (std::uint32_t& count : counts[pass]) offset += std::exchange(count, offset);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t position = from[i];
            to[counts[pass][key_byte(pack_key(samples[position].key), passes[pass])]++] = position;
        }
        std::swap(from, to);
    }
    if (from != order.data()) std::copy(from, from + n, order.data());
}

bool sorted_by_key(const std::vector<EngineSample>& samples) {
    return std::is_sorted(samples.begin(), samples.end(), [](const EngineSample& a, const EngineSample& b) {
        return key_less(pack_key(a.key), pack_key(b.key));
    });
}

void gather(const std::vector<EngineSample>& samples, const std::vector<std::uint32_t>& order, std::vector<EngineSample>& out) {
    out.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = samples[order[i]];
}

}  // namespace

void sort_unique_by_key(std::vector<EngineSample>& samples, std::vector<EngineSample>& scratch,
                        std::vector<std::uint32_t>& order) {
    if (!sorted_by_key(samples)) {
        // PDH lists the same instances in the same order tick after tick: last time's
        // sorting order usually sorts this collection too, which one pass confirms.
        bool sorted = false;
        if (order.size() == 2 * samples.size()) {
            gather(samples, order, scratch);
            sorted = sorted_by_key(scratch);
        }
        if (!sorted) {
            sorting_order(samples, order);
            gather(samples, order, scratch);
        }
        samples.swap(scratch);
    }
    const auto same = [](const EngineSample& a, const EngineSample& b) { return a.key == b.key; };
    samples.erase(std::unique(samples.begin(), samples.end(), same), samples.end());
}

}  // namespace ondrivel
