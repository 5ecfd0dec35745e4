// Text conversion both ways on arbitrary input.
// The bytes are read twice: as little-endian UTF-16 units (an odd last byte is dropped),
// and as UTF-8. Either way the result must be well formed and lose nothing but the
// ill-formed parts, each of which becomes U+FFFD.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "fuzz_check.hpp"

namespace {

using ondrivel::fuzz::check;

// A scalar value above U+FFFF is spelled as one high unit followed by one low unit. The two ranges
// do not overlap, so a unit's role is known without looking at its neighbours.
bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Well-formed UTF-8 by the table of the Unicode standard, written apart from the decoder
// under test; counts the scalar values it holds.
bool valid_utf8(std::string_view text, std::size_t& scalars) {
    scalars = 0;
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // The bounds test comes first, so a sequence cut off by the end of the text fails like one
    // with a wrong byte, and nothing past the end is read.
    const auto in = [&](std::size_t k, unsigned lo, unsigned hi) { return k < text.size() && byte(k) >= lo && byte(k) <= hi; };
    while (i < text.size()) {
        const unsigned b = byte(i);
        // Stays 0 for lead bytes that no branch takes, 0x80 to 0xC1 and 0xF5 to 0xFF, which
        // rejects them below.
        std::size_t length = 0;
        if (b <= 0x7F) {
            length = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = in(i + 1, 0x80, 0xBF) ? 2 : 0;
        } else if (b == 0xE0) {
            // A second byte below 0xA0 would be an overlong form: E0 A0 80 is already U+0800, the
            // first value that needs three bytes.
            length = in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
        } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
            length = in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
        } else if (b == 0xED) {
            // ED A0 80 would decode to U+D800, so the lower upper bound keeps surrogates out.
            length = in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
        } else if (b == 0xF0) {
            // F0 90 80 80 is U+10000; anything lower fits in three bytes.
            length = in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
        } else if (b >= 0xF1 && b <= 0xF3) {
            length = in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
        } else if (b == 0xF4) {
            // F4 8F BF BF is U+10FFFF, the last scalar value.
            length = in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
        }
        if (length == 0) return false;
        i += length;
        ++scalars;
    }
    return true;
}

// No unpaired surrogate.
bool valid_utf16(std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (is_high(units[i])) {
            if (i + 1 == units.size() || !is_low(units[i + 1])) return false;
            // Steps over the low half, which the next round would otherwise take for an unpaired
            // one.
            ++i;
        } else if (is_low(units[i])) {
            return false;
        }
    }
    return true;
}

// The input with every unpaired surrogate replaced by U+FFFD.
std::u16string repaired(std::u16string_view units) {
    std::u16string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Only the unit right after counts: D83D D83D DE00 becomes FFFD D83D DE00, because the
        // first high unit is followed by another high one and the second is then looked at afresh.
        if (is_high(units[i]) && i + 1 < units.size() && is_low(units[i + 1])) {
            out += units[i];
            out += units[++i];
        } else if (is_high(units[i]) || is_low(units[i])) {
            out += u'\uFFFD';
        } else {
            out += units[i];
        }
    }
    return out;
}

void check_from_utf16(const std::uint8_t* data, std::size_t size) {
    // The division rounds down, so index 2 * i + 1 stays inside the input when the size is odd.
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    const std::string utf8 = ondrivel::to_utf8(units);
    std::size_t scalars = 0;
    // This call also fills scalars, so it has to run before the count is compared.
    check(valid_utf8(utf8, scalars), "UTF-16 -> UTF-8 is well formed");
    check(ondrivel::count_scalars(utf8) == scalars, "count_scalars counts the scalar values");
    check(ondrivel::to_utf16(utf8) == repaired(units), "UTF-16 -> UTF-8 -> UTF-16 keeps all but unpaired surrogates");
}

void check_from_utf8(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::u16string units = ondrivel::to_utf16(input);
    check(valid_utf16(units), "UTF-8 -> UTF-16 has no unpaired surrogate");
    const std::string utf8 = ondrivel::to_utf8(units);
    std::size_t scalars = 0;
    check(valid_utf8(utf8, scalars), "UTF-8 -> UTF-16 -> UTF-8 is well formed");
    // The left side counts over the raw input, the right side over the converted text, so an
    // ill-formed part must count as exactly as many characters as the U+FFFD it turns into.
    check(ondrivel::count_scalars(input) == scalars, "one scalar per character or replaced subpart");
    std::size_t input_scalars = 0;
    // Ill-formed input is left out, since the output was just shown to be well formed and cannot
    // equal it.
    if (valid_utf8(input, input_scalars)) check(utf8 == input, "well-formed UTF-8 comes back unchanged");

    const std::string_view trimmed = ondrivel::trim_white_space(input);
    check(trimmed.empty() || (trimmed.data() >= input.data() && trimmed.data() + trimmed.size() <= input.data() + input.size()),
          "trim gives a view into its input");
    // An empty result has no first character to decode.
    if (!trimmed.empty()) {
        std::size_t pos = 0;
        check(!ondrivel::is_white_space(ondrivel::decode_utf8(trimmed, pos)), "trimmed text starts with content");
    }
}

}  // namespace

// An empty input may come with a null pointer: the UTF-16 loop then runs zero times, and a view of
// length 0 over null is valid.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_from_utf16(data, size);
    check_from_utf8(data, size);
    return 0;
}
