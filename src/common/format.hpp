#pragma once
// Number formatting for the strip and the probe. Independent of the C runtime's printf,
// whose rounding differs between Windows runtimes and glibc.
#include <cstdint>
#include <string>
#include <string_view>

namespace ondrivel {

// Fixed-point text with `precision` digits after the point, correctly rounded from the
// exact binary value (ties to even), like "{:.1}" / "{:.2}": 12.25 -> "12.2", 0.05 -> "0.1".
[[nodiscard]] std::string format_fixed(double value, int precision);

// "{}%" of a load: clamped to 0..100, rounded half away from zero; NaN gives "0%".
[[nodiscard]] std::string percent_text(double load);

// Bytes as gigabytes (bytes x 2^-30).
[[nodiscard]] double to_gigabytes(std::uint64_t bytes);

// Bytes as gigabytes with one decimal, "{:.1}".
[[nodiscard]] std::string gigabyte_text(std::uint64_t bytes);
// "{used}/{total} GB" from the two numbers' texts (each as gigabyte_text gives it), for a
// caller that reuses one text in several pairs.
[[nodiscard]] std::string gigabyte_pair_text(std::string_view used, std::string_view total);
// "{:.1}/{:.1} GB" of two byte counts.
[[nodiscard]] std::string gigabyte_pair(std::uint64_t used, std::uint64_t total);

}  // namespace ondrivel
