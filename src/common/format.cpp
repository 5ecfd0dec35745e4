#include "common/format.hpp"

#include <charconv>
#include <cmath>

#include "common/numeric.hpp"

namespace ondrivel {

std::string format_fixed(double value, int precision) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc{}) return "0";
    return std::string(buffer, result.ptr);
}

std::string percent_text(double load) {
    const auto whole = static_cast<unsigned>(round_half_away(clamp_percent(load)));
    return std::to_string(whole) + "%";
}

double to_gigabytes(std::uint64_t bytes) { return static_cast<double>(bytes) * 0x1p-30; }

std::string gigabyte_pair(std::uint64_t used, std::uint64_t total) {
    return format_fixed(to_gigabytes(used), 1) + "/" + format_fixed(to_gigabytes(total), 1) + " GB";
}

}  // namespace ondrivel
