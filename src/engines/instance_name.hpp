#pragma once
// Instance names of the "\GPU Engine(*)" counters read into keys: a quick reading for names
// in the system's own layout and a general one for every other name, giving the same key.
#include <optional>
#include <string_view>

#include "engines/engine_sample.hpp"

namespace ondrivel {

// Case-sensitive parse on UTF-16 code units; nothing for a rejected name.
[[nodiscard]] std::optional<EngineKey> parse_instance_name(std::u16string_view name);

}  // namespace ondrivel
