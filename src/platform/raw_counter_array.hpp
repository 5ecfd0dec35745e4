#pragma once
// PdhGetRawCounterArrayW's buffer as Windows lays it out: `item_count` RawCounterItem
// records, then the instance names, each record's szName pointing at its name further on
// in the same buffer. Encoding serves whatever plays PDH (the simulated system and test
// doubles); decoding is the program's reading, which trusts the array only as far as the
// size PDH returned and the buffer agree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "platform/pdh.hpp"

namespace ondrivel {

// Items and their names, to be laid out as PDH lays them.
struct RawCounterArray {
    std::vector<RawCounterItem> items;  // name pointers unset: encoding sets them
    std::vector<char16_t> names;        // every name back to back
    std::vector<std::size_t> name_at;   // where each item's name starts in `names`

    void clear();
    // One more item; its name is copied with a NUL after it unless `terminated` is false.
    void add(std::u16string_view name, const RawCounterItem& fields, bool terminated = true) {
        RawCounterItem& item = items.emplace_back(fields);
        item.name = nullptr;
        name_at.push_back(names.size());
        names.insert(names.end(), name.begin(), name.end());
        if (terminated) names.push_back(u'\0');
    }
    // The bytes the records and the names take together.
    [[nodiscard]] std::size_t byte_size() const;
};

// Writes `array` at `buffer`, which must hold array.byte_size() bytes: the records, then the
// names, each record's name pointing at its copy in `buffer`.
void encode_raw_counter_array(const RawCounterArray& array, std::uint64_t* buffer);

// What the program reads of one record.
struct RawItemView {
    const char16_t* name = nullptr;  // starts inside the returned region, on a unit boundary
    std::uint32_t cstatus = 0;
    std::int64_t first_value = 0;
};

// Calls visit(item, region_end) for each of the `item_count` records PDH returned in
// `buffer`, in order, skipping those whose name is null or does not start inside the
// region (the first `returned_bytes` of the buffer) on a unit boundary. `region_end` is
// the end of the region in units; the name need not end before it, which the caller
// checks while it reads the name. False, with nothing visited, when the records
// themselves do not fit the region.
template <class Visit>
[[nodiscard]] bool decode_raw_counter_array(std::span<const std::uint64_t> buffer, std::uint32_t returned_bytes,
                                            std::uint32_t item_count, Visit&& visit) {
    const std::size_t region_bytes = std::min<std::size_t>(returned_bytes, buffer.size_bytes());
    if (static_cast<std::uint64_t>(item_count) * sizeof(RawCounterItem) > region_bytes) return false;

    const auto* region = reinterpret_cast<const unsigned char*>(buffer.data());
    const auto* units = reinterpret_cast<const char16_t*>(buffer.data());
    const auto region_begin = reinterpret_cast<std::uintptr_t>(region);
    const char16_t* const region_end = units + region_bytes / sizeof(char16_t);

    for (std::uint32_t i = 0; i < item_count; ++i) {
        // Only the fields the program reads, copied out: the buffer holds no live objects.
        const unsigned char* const at = region + static_cast<std::size_t>(i) * sizeof(RawCounterItem);
        const char16_t* name = nullptr;
        RawItemView item;
        std::memcpy(&name, at + offsetof(RawCounterItem, name), sizeof name);
        std::memcpy(&item.cstatus, at + offsetof(RawCounterItem, cstatus), sizeof item.cstatus);
        std::memcpy(&item.first_value, at + offsetof(RawCounterItem, first_value), sizeof item.first_value);
        if (name == nullptr) continue;
        const auto address = reinterpret_cast<std::uintptr_t>(name);
        if (address < region_begin) continue;
        const std::uintptr_t offset = address - region_begin;
        if (offset >= region_bytes || offset % sizeof(char16_t) != 0) continue;
        item.name = units + offset / sizeof(char16_t);
        visit(item, region_end);
    }
    return true;
}

}  // namespace ondrivel
