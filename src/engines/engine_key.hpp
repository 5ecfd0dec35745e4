#pragma once
// The instance key as one unsigned 128-bit number, held in two 64-bit halves:
// pid and luid_high above, luid_low, phys and eng below. Comparing the halves compares the
// fields in order, so sorting and merging cost two integer compares per step.
#include <cstdint>
#include <vector>

#include "engines/engine_sample.hpp"

namespace ondrivel {

struct PackedKey {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    friend bool operator==(const PackedKey&, const PackedKey&) = default;
};

[[nodiscard]] inline PackedKey pack_key(const EngineKey& key) {
    return {(static_cast<std::uint64_t>(key.pid) << 32) | key.luid_high,
            (static_cast<std::uint64_t>(key.luid_low) << 32) | (static_cast<std::uint64_t>(key.phys) << 16) | key.eng};
}

[[nodiscard]] inline bool key_less(const PackedKey& a, const PackedKey& b) {
    return a.high < b.high || (a.high == b.high && a.low < b.low);
}

// Sorted ascending by key, then one sample of each key kept. `scratch` is working space;
// `order` keeps the sorting order of this call for the next one.
void sort_unique_by_key(std::vector<EngineSample>& samples, std::vector<EngineSample>& scratch,
                        std::vector<std::uint32_t>& order);

}  // namespace ondrivel
