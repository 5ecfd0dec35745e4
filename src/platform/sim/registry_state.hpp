#pragma once
// The simulated Windows' registry.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/faults.hpp"
#include "platform/sim/values.hpp"

namespace ondrivel::sim {

// Registry (HKEY_CURRENT_USER).
struct RegistryValue {
    std::uint32_t type = REG_NONE_TYPE;
    std::vector<std::byte> data;
};
struct RegistryKey {
    std::map<std::u16string, RegistryValue, NoCaseLess> values;
};
struct RegistryState {
    std::map<std::u16string, RegistryKey, NoCaseLess> keys;  // full subkey path -> key
    // RegGetValueW hands strings back terminated, counting the terminator in the size, and
    // answers ERROR_MORE_DATA with the size needed when the buffer has no room for it. Whether
    // a size query (no buffer) already counts a terminator the stored data lacks is not
    // documented: true counts it, false answers the stored size.
    bool size_query_counts_missing_nul = true;
    // A string of an odd byte count is not documented either: true rounds it up to whole
    // units and terminates it, false hands it back as stored, unterminated (as Wine does).
    bool odd_string_rounded_up = true;

    // Seeding and reading, for tests.
    void put(std::u16string_view key, std::u16string_view name, std::uint32_t type, std::span<const std::byte> data);
    void put_dword(std::u16string_view key, std::u16string_view name, std::uint32_t value);
    // REG_SZ data: the units, plus a terminating NUL when `terminate`.
    void put_string(std::u16string_view key, std::u16string_view name, std::u16string_view text, bool terminate = true);
    [[nodiscard]] const RegistryValue* find(std::u16string_view key, std::u16string_view name) const;
    [[nodiscard]] std::optional<std::uint32_t> dword(std::u16string_view key, std::u16string_view name) const;
    // REG_SZ data as units, up to the first NUL.
    [[nodiscard]] std::optional<std::u16string> string(std::u16string_view key, std::u16string_view name) const;
};

}  // namespace ondrivel::sim
