#include "engines/engine_collect.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "engines/instance_name_reader.hpp"
#include "platform/raw_counter_array.hpp"

namespace ondrivel {

namespace {

// Room beyond the size PDH asked for: instances that appear between the sizing call and the
// filling one (a process starting to use an engine) then still fit instead of costing
// another PDH_MORE_DATA round. 64 words, 512 bytes, hold about three more items with their
// names (an item is 48 bytes, an engine instance's name some 120).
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
            if (status == PDH_MORE_DATA_CODE) {
                const std::size_t words = (static_cast<std::size_t>(size) + 7) / 8 + SLACK_WORDS;
                buffer.resize(std::max(buffer.size(), words));
                ask_size = false;
            } else {
                answered = true;
            }
        } else {
            size = buffer_bytes(buffer);
            status = platform.pdh.raw_counter_array(counter, size, count, buffer.data());
            ask_size = status == PDH_MORE_DATA_CODE || status == PDH_INVALID_ARGUMENT_CODE;
            answered = !ask_size;
        }
    }
    return RawArrayFetch{answered, status, size, count, !ask_size};
}

bool append_engine_samples(const std::vector<std::uint64_t>& buffer, std::uint32_t returned_bytes, std::uint32_t item_count,
                           std::vector<EngineSample>& out) {
    return decode_raw_counter_array(buffer, returned_bytes, item_count, [&](const RawItemView& item, const char16_t* region_end) {
        if (item.cstatus > PDH_CSTATUS_NEW_DATA_CODE) return;
        // The name must end inside the region too.
        const std::optional<EngineKey> key = name_reading::read_array_instance_name(item.name, region_end);
        if (key) out.push_back(EngineSample{*key, item.first_value});
    });
}

}  // namespace ondrivel
