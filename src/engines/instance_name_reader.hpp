#pragma once
// (internal) The readings behind parse_instance_name, inline so that the raw array's decode
// loop (engine_collect.cpp) reads each name in place, without a call per instance.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "engines/engine_sample.hpp"

namespace ondrivel::name_reading {

inline constexpr std::size_t MIN_NAME_UNITS = 5;

// Position just past the first occurrence of `token` in [p, end), or null. With
// `StopAtNul` the text ends at its first NUL (a name inside PDH's buffer); otherwise a NUL
// is an ordinary unit. Tokens hold no NUL, so no match ever spans one.
template <bool StopAtNul, std::size_t N>
inline const char16_t* find_after(const char16_t* p, const char16_t* end, const char16_t (&token)[N]) {
    constexpr std::size_t length = N - 1;
    for (; static_cast<std::size_t>(end - p) >= length; ++p) {
        if (StopAtNul && *p == u'\0') return nullptr;
        if (*p == token[0] && std::memcmp(p, token, length * sizeof(char16_t)) == 0) return p + length;
    }
    return nullptr;
}

// The longest run of ASCII digits at `p` as an unsigned 32-bit number; false when the run
// is empty or the value passes 4,294,967,295. Advances `p` past the run.
inline bool parse_decimal(const char16_t*& p, const char16_t* end, std::uint32_t& out) {
    const char16_t* q = p;
    std::uint64_t value = 0;
    for (; q != end; ++q) {
        const unsigned digit = static_cast<unsigned>(*q) - u'0';
        if (digit > 9) break;
        value = value * 10 + digit;
        if (value > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    if (q == p) return false;
    p = q;
    out = static_cast<std::uint32_t>(value);
    return true;
}

// Value of each ASCII unit as a hexadecimal digit, NOT_HEX for every other unit. A table,
// because LUIDs mix letters and digits and a branch per class would mispredict.
inline constexpr std::uint8_t NOT_HEX = 0xFF;
inline constexpr std::array<std::uint8_t, 128> HEX_VALUES = [] {
    std::array<std::uint8_t, 128> table{};
    for (std::uint8_t& entry : table) entry = NOT_HEX;
    for (std::size_t c = 0; c < 10; ++c) table['0' + c] = static_cast<std::uint8_t>(c);
    for (std::size_t c = 0; c < 6; ++c) {
        table['a' + c] = static_cast<std::uint8_t>(10 + c);
        table['A' + c] = static_cast<std::uint8_t>(10 + c);
    }
    return table;
}();

inline unsigned hex_value(char16_t c) { return c < HEX_VALUES.size() ? HEX_VALUES[c] : NOT_HEX; }

// The longest run of hexadecimal digits at `p`; leading zeros are unlimited, a ninth
// significant digit rejects. Surrogates and all other non-ASCII units are no digits.
inline bool parse_hex(const char16_t*& p, const char16_t* end, std::uint32_t& out) {
    const char16_t* q = p;
    std::uint32_t value = 0;
    for (; q != end; ++q) {
        const unsigned digit = hex_value(*q);
        if (digit == NOT_HEX) break;
        if (value > 0x0FFFFFFFu) return false;
        value = value * 16 + digit;
    }
    if (q == p) return false;
    p = q;
    out = value;
    return true;
}

// The general reading: the five fields in order, each token searched from where the
// previous field ended. `stop` comes back just past the engine number.
template <bool StopAtNul>
inline std::optional<EngineKey> parse_fields(const char16_t* p, const char16_t* end, const char16_t*& stop) {
    std::uint32_t pid = 0, high = 0, low = 0, phys = 0, eng = 0;
    if (!(p = find_after<StopAtNul>(p, end, u"pid_")) || !parse_decimal(p, end, pid)) return std::nullopt;
    if (!(p = find_after<StopAtNul>(p, end, u"luid_0x")) || !parse_hex(p, end, high)) return std::nullopt;
    if (!(p = find_after<StopAtNul>(p, end, u"_0x")) || !parse_hex(p, end, low)) return std::nullopt;
    if (!(p = find_after<StopAtNul>(p, end, u"phys_")) || !parse_decimal(p, end, phys)) return std::nullopt;
    if (!(p = find_after<StopAtNul>(p, end, u"eng_")) || !parse_decimal(p, end, eng)) return std::nullopt;
    stop = p;
    return EngineKey{pid, high, low, static_cast<std::uint16_t>(phys & 0xFFFFu), static_cast<std::uint16_t>(eng & 0xFFFFu)};
}

// ---------------------------------------------------------------------------------------
// The quick reading of names as the system writes them,
//   pid_<decimal>_luid_0x<8 digits 0-9 A-F>_0x<8 digits 0-9 A-F>_phys_<decimal>_eng_<decimal>...
// Every token stands where the general reading finds it first and every hexadecimal run
// ends at the '_' after it, so both readings give the same key; any other name goes to
// the general reading. Four units are compared at a time, as the 16-bit lanes of one
// little-endian 64-bit word.

inline constexpr std::uint64_t LANES = 0x0001000100010001;
inline constexpr std::uint64_t TOP_BITS = 0x8000 * LANES;  // the top bit of every lane

inline std::uint64_t load_lanes(const char16_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// `count` (at most four) units of `text` from `from`, as the low lanes of a word.
template <std::size_t N>
constexpr std::uint64_t lanes_of(const char16_t (&text)[N], std::size_t from, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i) word |= static_cast<std::uint64_t>(text[from + i]) << (16 * i);
    return word;
}
constexpr std::uint64_t low_lanes(std::size_t count) {
    return count >= 4 ? ~std::uint64_t{0} : (std::uint64_t{1} << (16 * count)) - 1;
}

// Four units as four hexadecimal digits written as the system writes them ('0'-'9',
// 'A'-'F'), the first most significant; false otherwise (the general reading then decides).
// Per 16-bit lane: the digit's value is the low nibble, plus 9 for a letter (bit 6 set);
// writing that value back as a digit must give the unit itself, which rejects everything
// that is not one of the sixteen.
inline bool four_hex_digits(std::uint64_t x, std::uint32_t& out) {
    const std::uint64_t value = ((x & 0x000F * LANES) + ((x >> 6) & LANES) * 9) & 0x000F * LANES;
    const std::uint64_t letter = ((value + 6 * LANES) & 0x0010 * LANES) >> 4;  // 1 where the value is 10 or more
    if (value + 0x30 * LANES + letter * 7 != x) return false;
    // The multiply gathers the four lane values into bits 48-63, first lane on top; its
    // other products land below bit 48 without overlapping, so nothing carries into them.
    out = static_cast<std::uint32_t>((value * (1ULL << 60 | 1ULL << 40 | 1ULL << 20 | 1ULL)) >> 48);
    return true;
}

inline bool eight_hex_digits(const char16_t* p, std::uint32_t& out) {
    std::uint32_t high = 0, low = 0;
    if (!four_hex_digits(load_lanes(p), high) || !four_hex_digits(load_lanes(p + 4), low)) return false;
    out = high << 16 | low;
    return true;
}

inline bool parse_canonical(const char16_t* p, const char16_t* end, EngineKey& key, const char16_t*& stop) {
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else {
        // After the process id: "_luid_0x", 8 digits, "_0x", 8 digits, "_phys_", a digit, "_eng_", a digit.
        constexpr std::ptrdiff_t AFTER_PID = 40;
        std::uint32_t pid = 0, high = 0, low = 0, phys = 0, eng = 0;
        if (end - p < 4 || load_lanes(p) != lanes_of(u"pid_", 0, 4)) return false;
        const char16_t* q = p + 4;
        if (!parse_decimal(q, end, pid) || end - q < AFTER_PID) return false;
        if (load_lanes(q) != lanes_of(u"_luid_0x", 0, 4) || load_lanes(q + 4) != lanes_of(u"_luid_0x", 4, 4)) return false;
        if (!eight_hex_digits(q + 8, high)) return false;
        if ((load_lanes(q + 16) & low_lanes(3)) != lanes_of(u"_0x", 0, 3)) return false;
        if (!eight_hex_digits(q + 19, low)) return false;
        if (load_lanes(q + 27) != lanes_of(u"_phys_", 0, 4) || (load_lanes(q + 31) & low_lanes(2)) != lanes_of(u"_phys_", 4, 2)) {
            return false;
        }
        q += 33;
        if (!parse_decimal(q, end, phys) || end - q < 6) return false;
        if (load_lanes(q) != lanes_of(u"_eng_", 0, 4) || q[4] != u'_') return false;
        q += 5;
        if (!parse_decimal(q, end, eng)) return false;
        key = EngineKey{pid, high, low, static_cast<std::uint16_t>(phys & 0xFFFFu), static_cast<std::uint16_t>(eng & 0xFFFFu)};
        stop = q;
        return true;
    }
}

// The first NUL in [p, end), or `end`. Four units a word: subtracting 1 from each lane
// sets the top bit of a zero lane whose own top bit was clear; lanes above a zero lane may
// be flagged too, but the lowest flagged lane is always the first zero one.
inline const char16_t* find_nul(const char16_t* p, const char16_t* end) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; end - p >= 4; p += 4) {
            const std::uint64_t x = load_lanes(p);
            const std::uint64_t zero_lanes = (x - LANES) & ~x & TOP_BITS;
            if (zero_lanes != 0) return p + std::countr_zero(zero_lanes) / 16;
        }
    }
    while (p != end && *p != u'\0') ++p;
    return p;
}

// The quick reading, or the general one; see parse_fields for `StopAtNul` and `stop`.
template <bool StopAtNul>
inline std::optional<EngineKey> parse_name(const char16_t* p, const char16_t* end, const char16_t*& stop) {
    EngineKey key;
    if (parse_canonical(p, end, key, stop)) return key;
    return parse_fields<StopAtNul>(p, end, stop);
}

// A name inside PDH's raw array, starting at `name`: the text ends at its first NUL, which
// must come before `region_end` (the end of what PDH returned), and the name must be at
// least five units long. One pass: the fields are read up to the NUL, then the rest of the
// name is walked to find it. Nothing for a rejected or unterminated name.
inline std::optional<EngineKey> read_array_instance_name(const char16_t* name, const char16_t* region_end) {
    const char16_t* stop = name;
    const std::optional<EngineKey> key = parse_name<true>(name, region_end, stop);
    if (!key) return std::nullopt;
    stop = find_nul(stop, region_end);
    if (stop == region_end) return std::nullopt;
    // (A name that parses is far longer than the 5-unit minimum.)
    if (static_cast<std::size_t>(stop - name) < MIN_NAME_UNITS) return std::nullopt;
    return key;
}

}  // namespace ondrivel::name_reading
