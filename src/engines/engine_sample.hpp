#pragma once
// An engine counter instance as a collection reads it: the key its name gives and its running
// time. What the name's reading, the array's reading, the key sort and the sampler share, so
// that none of them includes another for it.
#include <cstdint>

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

struct EngineSample {
    EngineKey key;
    std::int64_t running_time = 0;  // 100-ns units
};

}  // namespace ondrivel
