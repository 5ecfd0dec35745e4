#pragma once
// Short display names for adapters, and numbering of repeats.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ondrivel {

inline constexpr std::size_t SHORT_NAME_MAX_CHARS = 14;

// Never empty, at most 14 Unicode scalar values, for any UTF-8 input.
[[nodiscard]] std::string make_short_name(std::string_view full_name);
// Second and later repeats get " #2", " #3"...; comparisons use the un-numbered names.
[[nodiscard]] std::vector<std::string> number_duplicate_names(std::span<const std::string> short_names);

}  // namespace ondrivel
