#include "common/format.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/numeric.hpp"

namespace ondrivel {

namespace {

// Texts longer than this are not made; format_fixed gives "0" for them.
constexpr std::size_t TEXT_LIMIT = 400;
// 2^1024 needs 33 words as the integer part; 2^-1074 needs 34 words as the fraction.
constexpr int MAX_WORDS = 36;
constexpr std::uint32_t BILLION = 1'000'000'000;

struct Words {
    std::uint32_t word[MAX_WORDS] = {};
    int count = 0;  // significant words, least significant first
};

// m * 2^shift as words; m has at most 53 bits.
Words shifted_words(std::uint64_t m, int shift) {
    Words w;
    const int index = shift / 32;
    const int bits = shift % 32;
    const std::uint64_t low = m << bits;
    const std::uint64_t high = bits == 0 ? 0 : m >> (64 - bits);
    w.word[index] = static_cast<std::uint32_t>(low);
    w.word[index + 1] = static_cast<std::uint32_t>(low >> 32);
    w.word[index + 2] = static_cast<std::uint32_t>(high);
    w.count = index + 3;
    while (w.count > 0 && w.word[w.count - 1] == 0) --w.count;
    return w;
}

// Decimal digits of an integer of any size (a double's is below 2^1024): nine digits
// at a time by long division.
void append_integer(std::string& out, Words w) {
    std::uint32_t groups[MAX_WORDS + 4];
    int group_count = 0;
    do {
        std::uint64_t rest = 0;
        for (int i = w.count - 1; i >= 0; --i) {
            const std::uint64_t current = (rest << 32) | w.word[i];
            w.word[i] = static_cast<std::uint32_t>(current / BILLION);
            rest = current % BILLION;
        }
        groups[group_count++] = static_cast<std::uint32_t>(rest);
        while (w.count > 0 && w.word[w.count - 1] == 0) --w.count;
    } while (w.count > 0);

    char digits[9];
    for (int g = group_count - 1; g >= 0; --g) {
        std::uint32_t group = groups[g];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + group % 10);
            group /= 10;
        } while (group != 0);
        if (g != group_count - 1) out.append(static_cast<std::size_t>(9 - n), '0');
        while (n > 0) out += digits[--n];
    }
}

void append_integer(std::string& out, std::uint64_t value) {
    Words w;
    w.word[0] = static_cast<std::uint32_t>(value);
    w.word[1] = static_cast<std::uint32_t>(value >> 32);
    w.count = w.word[1] != 0 ? 2 : (w.word[0] != 0 ? 1 : 0);
    append_integer(out, w);
}

}  // namespace

// value = m * 2^e exactly. An integer (e >= 0) is converted in full; otherwise the
// integer part fits 64 bits and the fraction, m's low -e bits, is multiplied by 10 once
// per digit in a multi-word integer, whose remainder then decides the rounding: above
// half up, below down, exactly half to the even digit. NaN and infinity give "nan",
// "-nan", "inf" and "-inf"; a negative precision means 6, as printf's.
std::string format_fixed(double value, int precision) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);

    std::string out;
    if (negative) out += '-';
    if (biased == 0x7FF) {
        out += m == 0 ? "inf" : "nan";
        return out;
    }
    if (precision < 0) precision = 6;
    // A digit, the point and the digits alone exceed the limit.
    if (static_cast<std::size_t>(precision) + 2 > TEXT_LIMIT) return "0";

    int e = biased == 0 ? -1074 : biased - 1075;
    if (biased != 0) m |= std::uint64_t{1} << 52;
    if (m != 0) {
        const int zeros = std::countr_zero(m);
        m >>= zeros;
        e += zeros;
    } else {
        e = 0;
    }

    if (e >= 0) {
        append_integer(out, shifted_words(m, e));
        if (precision > 0) {
            out += '.';
            out.append(static_cast<std::size_t>(precision), '0');
        }
        return out.size() > TEXT_LIMIT ? "0" : out;
    }

    // The fraction, left-aligned in n words so that the carry out of the top word after
    // a multiplication by 10 is the next digit.
    const int k = -e;
    std::uint64_t integer = k >= 64 ? 0 : m >> k;
    const std::uint64_t fraction = k >= 64 ? m : m & ((std::uint64_t{1} << k) - 1);
    const int n = (k + 31) / 32;
    Words f = shifted_words(fraction, n * 32 - k);
    int low = 0;  // words below this are zero and stay so

    std::string digits(static_cast<std::size_t>(precision), '0');
    for (char& digit : digits) {
        while (low < n && f.word[low] == 0) ++low;
        if (low == n) break;
        std::uint64_t carry = 0;
        for (int i = low; i < n; ++i) {
            const std::uint64_t product = std::uint64_t{f.word[i]} * 10 + carry;
            f.word[i] = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        digit = static_cast<char>('0' + carry);
    }

    constexpr std::uint32_t HALF = 0x8000'0000;
    const std::uint32_t top = f.word[n - 1];
    bool up = top > HALF;
    if (top == HALF) {
        bool above = false;
        for (int i = low; i < n - 1; ++i) above = above || f.word[i] != 0;
        const int last = digits.empty() ? static_cast<int>(integer % 10) : digits.back() - '0';
        up = above || (last % 2 != 0);
    }
    if (up) {
        std::size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i > 0) {
            ++digits[i - 1];
        } else {
            ++integer;  // below 2^53 here
        }
    }

    append_integer(out, integer);
    if (precision > 0) {
        out += '.';
        out += digits;
    }
    return out.size() > TEXT_LIMIT ? "0" : out;
}

std::string percent_text(double load) {
    const auto whole = static_cast<unsigned>(round_half_away(clamp_percent(load)));
    return std::to_string(whole) + "%";
}

double to_gigabytes(std::uint64_t bytes) { return static_cast<double>(bytes) * 0x1p-30; }

std::string gigabyte_text(std::uint64_t bytes) { return format_fixed(to_gigabytes(bytes), 1); }

std::string gigabyte_pair_text(std::string_view used, std::string_view total) {
    std::string text;
    text.reserve(used.size() + total.size() + 4);
    text.append(used).append("/").append(total).append(" GB");
    return text;
}

std::string gigabyte_pair(std::uint64_t used, std::uint64_t total) {
    return gigabyte_pair_text(gigabyte_text(used), gigabyte_text(total));
}

}  // namespace ondrivel
