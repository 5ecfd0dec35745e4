// Arbitrary bytes through make_short_name, read two ways: as UTF-16 units (little-endian
// pairs, converted as the adapter description is) and as raw UTF-8. Whatever comes in, the
// result is non-empty, at most 14 scalar values and well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "adapters/names.hpp"
#include "common/text.hpp"
#include "fuzz_check.hpp"

namespace {

using ondrivel::fuzz::check;

void check_short_name(std::string_view full_name) {
    const std::string result = ondrivel::make_short_name(full_name);
    check(!result.empty(), "short name is empty");
    check(ondrivel::count_scalars(result) <= ondrivel::SHORT_NAME_MAX_CHARS, "short name longer than 14 characters");
    check(ondrivel::to_utf8(ondrivel::to_utf16(result)) == result, "short name is not well-formed UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string units;
    units.reserve(size / 2);
    for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    check_short_name(ondrivel::to_utf8(units));

    const std::string raw(reinterpret_cast<const char*>(data), size);
    check_short_name(raw);
    return 0;
}
