// Arbitrary doubles and byte counts through the strip's number texts.
// Input: 8 bytes load (a double), 8 bytes used, 8 bytes total (little-endian unsigned),
// 1 byte precision; missing bytes are zero.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/format.hpp"
#include "common/numeric.hpp"
#include "fuzz_check.hpp"

namespace {

using ondrivel::fuzz::check;

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// "D+.D" with no sign, no spaces and no leading zero; parsed back, within half a unit
// of its last digit of the exact value.
void check_one_decimal(std::string_view text, double value) {
    const std::size_t point = text.find('.');
    check(point != std::string_view::npos && point + 2 == text.size(), "one digit after the point");
    check(all_digits(text.substr(0, point)) && all_digits(text.substr(point + 1)), "digits only");
    check(point == 1 || text[0] != '0', "no leading zero");
    double parsed = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    check(result.ec == std::errc{} && result.ptr == text.data() + text.size(), "parses back");
    check(std::fabs(parsed - value) <= 0.05 * (1.0 + 1e-12) + std::fabs(value) * 1e-15, "within half a unit");
}

void check_percent(double load) {
    const std::string text = ondrivel::percent_text(load);
    check(text.size() >= 2 && text.size() <= 4 && text.back() == '%', "1-3 digits and a percent sign");
    const std::string_view digits(text.data(), text.size() - 1);
    check(all_digits(digits) && (digits.size() == 1 || digits[0] != '0'), "a plain unsigned number");
    const int whole = std::atoi(text.c_str());
    check(whole >= 0 && whole <= 100, "0..100");
    if (std::isnan(load)) {
        check(whole == 0, "NaN shows 0");
    } else {
        const double clamped = load < 0.0 ? 0.0 : (load > 100.0 ? 100.0 : load);
        check(std::fabs(whole - clamped) <= 0.5, "nearest integer");
        // Halves go away from zero.
        if (clamped - std::floor(clamped) == 0.5) check(whole == static_cast<int>(std::floor(clamped)) + 1, "half goes up");
    }
}

void check_gigabytes(std::uint64_t used, std::uint64_t total) {
    const std::string text = ondrivel::gigabyte_pair(used, total);
    constexpr std::string_view suffix = " GB";
    check(text.size() > suffix.size() && text.ends_with(suffix), "ends in GB");
    const std::string_view pair(text.data(), text.size() - suffix.size());
    const std::size_t slash = pair.find('/');
    check(slash != std::string_view::npos, "two numbers");
    check_one_decimal(pair.substr(0, slash), ondrivel::to_gigabytes(used));
    check_one_decimal(pair.substr(slash + 1), ondrivel::to_gigabytes(total));
}

void check_fixed(double value, int precision) {
    const std::string text = ondrivel::format_fixed(value, precision);
    if (!std::isfinite(value)) return;  // only its not crashing matters
    // glibc's printf is exact for binary values (ties to even), so it serves as the reference.
    char reference[512];
    std::snprintf(reference, sizeof reference, "%.*f", precision, value);
    check(text == reference, "correctly rounded from the exact binary value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t bytes[25] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    double load = 0.0;
    std::uint64_t used = 0;
    std::uint64_t total = 0;
    std::memcpy(&load, bytes, 8);
    std::memcpy(&used, bytes + 8, 8);
    std::memcpy(&total, bytes + 16, 8);
    const int precision = bytes[24] % 18;

    check_percent(load);
    check_gigabytes(used, total);
    check_fixed(load, precision);
    check_fixed(ondrivel::to_gigabytes(used), 1);
    return 0;
}
