#include "platform/raw_counter_array.hpp"

namespace ondrivel {

void RawCounterArray::clear() {
    items.clear();
    names.clear();
    name_at.clear();
}

std::size_t RawCounterArray::byte_size() const { return items.size() * sizeof(RawCounterItem) + names.size() * sizeof(char16_t); }

void encode_raw_counter_array(const RawCounterArray& array, std::uint64_t* buffer) {
    if (array.items.empty() && array.names.empty()) return;
    auto* bytes = reinterpret_cast<unsigned char*>(buffer);
    const std::size_t items_bytes = array.items.size() * sizeof(RawCounterItem);
    auto* names = reinterpret_cast<char16_t*>(bytes + items_bytes);
    std::memcpy(names, array.names.data(), array.names.size() * sizeof(char16_t));
    for (std::size_t i = 0; i < array.items.size(); ++i) {
        RawCounterItem item = array.items[i];
        item.name = names + array.name_at[i];
        std::memcpy(bytes + i * sizeof item, &item, sizeof item);
    }
}

}  // namespace ondrivel
