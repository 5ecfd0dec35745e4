#pragma once
// Instance names of the "\GPU Engine(*)" counters read into keys: a quick reading for names
// in the system's own layout and a general one for every other name, giving the same key.
#include <cstdint>
#include <optional>
#include <string_view>

namespace ondrivel {

// The key fields parsed from an instance name such as
// "pid_88_luid_0x00000000_0x0000D1A2_phys_0_eng_3_engtype_3D".
struct EngineKey {
    std::uint32_t pid = 0;
    std::uint32_t luid_high = 0;
    std::uint32_t luid_low = 0;
    std::uint16_t phys = 0;
    std::uint16_t eng = 0;
    friend bool operator==(const EngineKey&, const EngineKey&) = default;
};

// Case-sensitive parse on UTF-16 code units; nothing for a rejected name.
[[nodiscard]] std::optional<EngineKey> parse_instance_name(std::u16string_view name);

}  // namespace ondrivel
