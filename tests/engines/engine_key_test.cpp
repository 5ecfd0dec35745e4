#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engines/engine_key.hpp"

namespace ondrivel {
namespace {

bool field_less(const EngineKey& a, const EngineKey& b) {
    if (a.pid != b.pid) return a.pid < b.pid;
    if (a.luid_high != b.luid_high) return a.luid_high < b.luid_high;
    if (a.luid_low != b.luid_low) return a.luid_low < b.luid_low;
    if (a.phys != b.phys) return a.phys < b.phys;
    return a.eng < b.eng;
}

TEST(PackedKey, OrdersAsTheFieldsDo) {
    const EngineKey keys[] = {
        {0, 0, 0, 0, 0}, {0, 0, 0, 0, 1},          {0, 0, 0, 1, 0},          {0, 0, 0, 0xFFFF, 0xFFFF},
        {0, 0, 1, 0, 0}, {0, 0, 0xFFFFFFFF, 0, 0}, {0, 1, 0, 0, 0},          {0, 0xFFFFFFFF, 0xFFFFFFFF, 9, 9},
        {1, 0, 0, 0, 0}, {0x80000000, 0, 0, 0, 0}, {0xFFFFFFFF, 0, 0, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0xFFFF},
    };
    for (const EngineKey& a : keys) {
        for (const EngineKey& b : keys) {
            EXPECT_EQ(key_less(pack_key(a), pack_key(b)), field_less(a, b));
            EXPECT_EQ(pack_key(a) == pack_key(b), a == b);
        }
    }
}

// Keys that differ in the bytes `spread` allows, with repeats.
std::vector<EngineSample> random_samples(std::size_t count, std::uint32_t spread, std::mt19937& random) {
    std::uniform_int_distribution<std::uint32_t> pick(0, spread);
    std::vector<EngineSample> samples;
    for (std::size_t i = 0; i < count; ++i) {
        const EngineKey key{pick(random) * 0x01010101u, pick(random) % 3, 0xD1A2 + pick(random),
                            static_cast<std::uint16_t>(pick(random) % 2), static_cast<std::uint16_t>(pick(random) % 40)};
        samples.push_back(EngineSample{key, static_cast<std::int64_t>(i)});
    }
    return samples;
}

std::vector<EngineKey> expected_keys(std::vector<EngineSample> samples) {
    std::vector<EngineKey> keys;
    for (const EngineSample& sample : samples) keys.push_back(sample.key);
    std::sort(keys.begin(), keys.end(), field_less);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

void expect_sorted_unique(const std::vector<EngineSample>& result, const std::vector<EngineSample>& input) {
    std::vector<EngineKey> keys;
    for (const EngineSample& sample : result) {
        keys.push_back(sample.key);
        // Every kept sample is one of the input's, with its own running time.
        const bool from_input = std::any_of(input.begin(), input.end(), [&](const EngineSample& s) {
            return s.key == sample.key && s.running_time == sample.running_time;
        });
        EXPECT_TRUE(from_input);
    }
    EXPECT_EQ(keys, expected_keys(input));
}

// Sorts a copy of `input` from nothing (no order kept from an earlier call) and checks it.
void expect_sorts_unique_from_scratch(const std::vector<EngineSample>& input) {
    std::vector<EngineSample> samples = input;
    std::vector<EngineSample> scratch;
    std::vector<std::uint32_t> order;
    sort_unique_by_key(samples, scratch, order);
    expect_sorted_unique(samples, input);
}

TEST(SortUniqueByKey, SortsAndDeduplicatesAtEverySize) {
    std::mt19937 random(7);
    for (const std::size_t count : {0u, 1u, 2u, 63u, 64u, 65u, 500u, 5000u}) {
        for (const std::uint32_t spread : {0u, 3u, 300u, 70000u}) {
            const std::vector<EngineSample> input = random_samples(count, spread, random);
            expect_sorts_unique_from_scratch(input);
        }
    }
}

TEST(SortUniqueByKey, LastOrderIsReusedOnlyWhereItStillSorts) {
    std::mt19937 random(11);
    const std::vector<EngineSample> first = random_samples(1000, 5000, random);
    std::vector<EngineSample> scratch;
    std::vector<std::uint32_t> order;

    std::vector<EngineSample> samples = first;
    sort_unique_by_key(samples, scratch, order);
    expect_sorted_unique(samples, first);

    // The same instances listed the same way, with new running times.
    std::vector<EngineSample> again = first;
    for (EngineSample& sample : again) sample.running_time += 5;
    samples = again;
    sort_unique_by_key(samples, scratch, order);
    expect_sorted_unique(samples, again);

    // Same count, listed otherwise; then same count, other keys.
    std::vector<EngineSample> shuffled = first;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    samples = shuffled;
    sort_unique_by_key(samples, scratch, order);
    expect_sorted_unique(samples, shuffled);

    const std::vector<EngineSample> other = random_samples(1000, 5000, random);
    samples = other;
    sort_unique_by_key(samples, scratch, order);
    expect_sorted_unique(samples, other);
}

TEST(SortUniqueByKey, KeysThatDifferOnlyInTheTopByteOfTheLowLuidPart) {
    // At sizes where the radix sort runs, only byte 7 of the key's low half varies.
    std::mt19937 random(3);
    for (const std::size_t count : {64u, 65u, 300u}) {
        std::vector<EngineSample> input;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t top = static_cast<std::uint32_t>(random() % 200);
            input.push_back(EngineSample{EngineKey{88, 0, (top << 24) | 0x5E, 0, 3}, static_cast<std::int64_t>(i)});
        }
        expect_sorts_unique_from_scratch(input);
    }
}

TEST(SortUniqueByKey, KeysThatDifferOnlyInTheTopByteOfTheProcessId) {
    // Byte 7 of the key's high half, the last one the radix sort looks at.
    std::mt19937 random(5);
    std::vector<EngineSample> input;
    for (std::size_t i = 0; i < 200; ++i) {
        const std::uint32_t top = static_cast<std::uint32_t>(random() % 200);
        input.push_back(EngineSample{EngineKey{(top << 24) | 0x58, 0, 0xD1A2, 0, 3}, static_cast<std::int64_t>(i)});
    }
    expect_sorts_unique_from_scratch(input);
}

TEST(SortUniqueByKey, KeysThatDifferInEveryByte) {
    // Every one of the 16 key bytes varies: one radix pass each.
    std::mt19937 random(9);
    std::vector<EngineSample> input;
    for (std::size_t i = 0; i < 300; ++i) {
        const EngineKey key{static_cast<std::uint32_t>(random()), static_cast<std::uint32_t>(random()),
                            static_cast<std::uint32_t>(random()), static_cast<std::uint16_t>(random()),
                            static_cast<std::uint16_t>(random())};
        input.push_back(EngineSample{key, static_cast<std::int64_t>(i)});
        if (i % 10 == 0) input.push_back(EngineSample{key, -static_cast<std::int64_t>(i)});  // repeats
    }
    expect_sorts_unique_from_scratch(input);
}

}  // namespace
}  // namespace ondrivel
