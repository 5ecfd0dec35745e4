#include "engines/engine_collect.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "engines/instance_name.hpp"

namespace ondrivel {

namespace {

constexpr std::size_t SLACK_WORDS = 64;
constexpr int MAX_ARRAY_CALLS = 3;

std::uint32_t buffer_bytes(const std::vector<std::uint64_t>& buffer) {
    const std::size_t bytes = buffer.size() * sizeof(std::uint64_t);
    return bytes > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(bytes);
}

}  // namespace

RawArrayFetch fetch_raw_counter_array(const Platform& platform, PdhCounterHandle counter, std::vector<std::uint64_t>& buffer) {
    bool ask_size = buffer.empty();
    bool answered = false;
    std::uint32_t status = PDH_OK;
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    for (int call = 0; call < MAX_ARRAY_CALLS && !answered; ++call) {
        count = 0;
        if (ask_size) {
            size = 0;
            status = platform.pdh.raw_counter_array(counter, size, count, nullptr);
            if (status == PDH_MORE_DATA) {
                const std::size_t words = (static_cast<std::size_t>(size) + 7) / 8 + SLACK_WORDS;
                buffer.resize(std::max(buffer.size(), words));
                ask_size = false;
            } else {
                answered = true;
            }
        } else {
            size = buffer_bytes(buffer);
            status = platform.pdh.raw_counter_array(counter, size, count, buffer.data());
            ask_size = status == PDH_MORE_DATA || status == PDH_INVALID_ARGUMENT;
            answered = !ask_size;
        }
    }
    return RawArrayFetch{answered, status, size, count, !ask_size};
}

bool append_engine_samples(const std::vector<std::uint64_t>& buffer, std::uint32_t returned_bytes, std::uint32_t item_count,
                           std::vector<EngineSample>& out) {
    const std::size_t region_bytes = std::min<std::size_t>(returned_bytes, buffer.size() * sizeof(std::uint64_t));
    if (static_cast<std::uint64_t>(item_count) * sizeof(RawCounterItem) > region_bytes) return false;

    const auto* region = reinterpret_cast<const unsigned char*>(buffer.data());
    const auto* units = reinterpret_cast<const char16_t*>(buffer.data());
    const auto region_begin = reinterpret_cast<std::uintptr_t>(region);
    const std::size_t region_units = region_bytes / sizeof(char16_t);

    for (std::uint32_t i = 0; i < item_count; ++i) {
        // Only the three fields the sampler reads.
        const unsigned char* const at = region + static_cast<std::size_t>(i) * sizeof(RawCounterItem);
        const char16_t* item_name = nullptr;
        std::uint32_t cstatus = 0;
        std::int64_t first_value = 0;
        std::memcpy(&item_name, at + offsetof(RawCounterItem, name), sizeof item_name);
        std::memcpy(&cstatus, at + offsetof(RawCounterItem, cstatus), sizeof cstatus);
        std::memcpy(&first_value, at + offsetof(RawCounterItem, first_value), sizeof first_value);
        if (cstatus > PDH_CSTATUS_NEW_DATA || item_name == nullptr) continue;

        // The name must start inside the region, on a unit boundary, and end there too.
        const auto address = reinterpret_cast<std::uintptr_t>(item_name);
        if (address < region_begin) continue;
        const std::uintptr_t offset = address - region_begin;
        if (offset >= region_bytes || offset % sizeof(char16_t) != 0) continue;
        const char16_t* const name = units + offset / sizeof(char16_t);
        const std::optional<EngineKey> key = read_array_instance_name(name, units + region_units);
        if (!key) continue;
        out.push_back(EngineSample{*key, first_value});
    }
    return true;
}

}  // namespace ondrivel
