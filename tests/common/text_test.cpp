#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "common/text.hpp"

namespace ondrivel {
namespace {

using namespace std::string_view_literals;

// Bytes of a UTF-8 string as hex, so that a failing case shows what came out.
std::string hex(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += DIGITS[b >> 4];
        out += DIGITS[b & 0xF];
        out += ' ';
    }
    return out;
}

std::string hex(std::u16string_view units) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out;
    for (const char16_t u : units) {
        for (int shift = 12; shift >= 0; shift -= 4) out += DIGITS[(u >> shift) & 0xF];
        out += ' ';
    }
    return out;
}

struct Utf16Case {
    std::u16string_view input;
    std::string_view expected;
};

TEST(ToUtf8, EncodesScalarsAndReplacesEveryUnpairedSurrogate) {
    const Utf16Case cases[] = {
        {u"", ""},
        {u"A", "A"},
        {u"\u00E9\u3042", "\xC3\xA9\xE3\x81\x82"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"a\0b"sv, "a\0b"sv},  // an embedded NUL is text like any other
        {u"\xD83D\xDE80", "\xF0\x9F\x9A\x80"},
        {u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
        {u"\xD800", "\xEF\xBF\xBD"},
        {u"\xDC00", "\xEF\xBF\xBD"},
        {u"a\xD800", "a\xEF\xBF\xBD"},  // high surrogate at the end
        {u"\xD800"
         u"A",
         "\xEF\xBF\xBD"
         "A"},                                                    // high surrogate before a non-surrogate
        {u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // the pair reversed
        {u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},  // only the second high pairs
        {u"\xD800\xDC00\xDC00", "\xF0\x90\x80\x80\xEF\xBF\xBD"},
        // Each half at both ends of its range, and the units just outside them, which pair with nothing.
        {u"\xD800\xDFFF", "\xF0\x90\x8F\xBF"},  // U+103FF
        {u"\xDBFF\xDC00", "\xF4\x8F\xB0\x80"},  // U+10FC00
        {u"\uD7FF\xDC00", "\xED\x9F\xBF\xEF\xBF\xBD"},
        {u"\xDC00\xDC00", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a low surrogate starts no pair
        {u"\xD800\xDBFF\xDC00", "\xEF\xBF\xBD\xF4\x8F\xB0\x80"},
        {u"\xD800\uE000", "\xEF\xBF\xBD\xEE\x80\x80"},
        // The text ends between the two halves (a view into a longer buffer).
        {std::u16string_view(u"\xD800\xDC00", 1), "\xEF\xBF\xBD"},
    };
    for (const Utf16Case& c : cases) EXPECT_EQ(hex(to_utf8(c.input)), hex(c.expected)) << "input " << hex(c.input);
}

// Every value from the pairs' range comes out as its own four bytes; a value beyond
// U+10FFFF, which no UTF-16 pair can give, is written as U+FFFD and never as bytes that
// would read back as another character.
TEST(AppendUtf8, WritesOnlyScalarValues) {
    const struct {
        char32_t value;
        std::string_view expected;
    } cases[] = {
        {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0x110000, "\xEF\xBF\xBD"},
        {0x1FFFFF, "\xEF\xBF\xBD"},    {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        std::string out = "a";
        append_utf8(out, c.value);
        EXPECT_EQ(hex(out), hex("a" + std::string(c.expected))) << std::hex << static_cast<std::uint32_t>(c.value);
    }
}

struct Utf8Case {
    std::string_view input;
    std::u16string_view expected;
};

TEST(ToUtf16, ReplacesEachMaximalIllFormedSubpart) {
    const Utf8Case cases[] = {
        {"", u""},
        {"a\0b"sv, u"a\0b"sv},
        // Boundaries of every well-formed range.
        {"\x7F", u"\u007F"},
        {"\xC2\x80", u"\u0080"},
        {"\xDF\xBF", u"\u07FF"},
        {"\xE0\xA0\x80", u"\u0800"},
        {"\xED\x9F\xBF", u"\uD7FF"},
        {"\xEE\x80\x80", u"\uE000"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x90\x80\x80", u"\xD800\xDC00"},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        // Lone continuation bytes and bytes that never start a sequence.
        {"\x80", u"\uFFFD"},
        {"\xBF\x80", u"\uFFFD\uFFFD"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xC1\xBF", u"\uFFFD\uFFFD"},
        {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xFE\xFF", u"\uFFFD\uFFFD"},
        // A second byte just past the continuation range ends the sequence: C0 is no continuation.
        {"\xC2\xC0", u"\uFFFD\uFFFD"},
        {"\xE1\xC0\x80", u"\uFFFD\uFFFD\uFFFD"},
        // Overlong forms and surrogates: the lead byte alone is the maximal subpart.
        {"\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        // A truncated sequence is one replacement, and the byte that cut it is read afresh.
        {"\xC2", u"\uFFFD"},
        {"\xC2"
         "A",
         u"\uFFFDA"},
        {"\xE1\x80", u"\uFFFD"},
        {"\xE1\x80"
         "A",
         u"\uFFFDA"},
        {"\xF0\x9F\x9A", u"\uFFFD"},
        {"\xF0\x9F\x9A\xE3\x81\x82", u"\uFFFD\u3042"},
        {"\xF0\x9F\xF0\x9F\x9A\x80", u"\uFFFD\xD83D\xDE80"},
        // A continuation byte after a complete sequence belongs to nothing: one replacement
        // each, and the sequence before it stands.
        {"A\x80", u"A\uFFFD"},
        {"\xC3\xA9\x80", u"\u00E9\uFFFD"},
        {"\xE3\x80\x80\x80", u"\u3000\uFFFD"},
        {"\xF0\x9F\x9A\x80\xBF\x80", u"\xD83D\xDE80\uFFFD\uFFFD"},
        {"\xDF\xBF\x80"
         "a",
         u"\u07FF\uFFFDa"},
        // The example of the Unicode standard (U+FFFD substitution of maximal subparts).
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", u"\u0061\uFFFD\uFFFD\uFFFD\u0062\uFFFD\u0063\uFFFD\uFFFD\u0064"},
    };
    for (const Utf8Case& c : cases) {
        EXPECT_EQ(hex(to_utf16(c.input)), hex(c.expected)) << "input " << hex(c.input);
        // Counting agrees with conversion: one scalar per replacement or decoded character.
        std::size_t scalars = 0;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            if (c.expected[i] < 0xDC00 || c.expected[i] > 0xDFFF) ++scalars;
        }
        EXPECT_EQ(count_scalars(c.input), scalars) << "input " << hex(c.input);
    }
}

// Every scalar value survives UTF-16 -> UTF-8 -> UTF-16, and its UTF-8 form is what
// append_utf8 writes and decode_utf8 reads back in one step.
TEST(TextConversion, EveryScalarValueRoundTrips) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::u16string units;
        if (c < 0x10000) {
            units.push_back(static_cast<char16_t>(c));
        } else {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
        std::string encoded;
        append_utf8(encoded, c);
        const std::string utf8 = to_utf8(units);
        ASSERT_EQ(utf8, encoded) << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_EQ(to_utf16(utf8), units) << std::hex << static_cast<std::uint32_t>(c);
        std::size_t pos = 0;
        ASSERT_EQ(decode_utf8(utf8, pos), c);
        ASSERT_EQ(pos, utf8.size());
    }
}

TEST(IsWhiteSpace, HoldsForExactlyTheWhiteSpaceProperty) {
    const std::set<char32_t> white{0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                   0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                   0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(is_white_space(c), white.contains(c)) << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_FALSE(is_white_space(0x110000));
    EXPECT_FALSE(is_white_space(0xFFFFFFFF));
}

// Each White_Space code point is trimmed from either end on its own, whatever the length
// of its UTF-8 form, and its neighbours, which are not white space, are kept.
TEST(TrimWhiteSpace, TrimsEveryWhiteSpaceCodePointAndNoNeighbour) {
    const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                              0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                              0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    const char32_t neighbours[] = {0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0x9F,   0xA1,   0x167F, 0x1681, 0x1FFF, 0x200B,
                                   0x2027, 0x202A, 0x202E, 0x2030, 0x205E, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0x0180, 0x0100};
    for (const char32_t c : white) {
        std::string alone;
        append_utf8(alone, c);
        EXPECT_EQ(hex(trim_white_space(alone + "x" + alone)), hex("x")) << std::hex << static_cast<std::uint32_t>(c);
        EXPECT_EQ(hex(trim_white_space(alone + alone)), "") << std::hex << static_cast<std::uint32_t>(c);
        EXPECT_EQ(hex(trim_white_space("x" + alone + "y")), hex("x" + alone + "y")) << std::hex << static_cast<std::uint32_t>(c);
    }
    for (const char32_t c : neighbours) {
        std::string kept;
        append_utf8(kept, c);
        EXPECT_EQ(hex(trim_white_space(" " + kept + " ")), hex(kept)) << std::hex << static_cast<std::uint32_t>(c);
    }
}

struct TrimCase {
    std::string_view input;
    std::string_view expected;
};

TEST(TrimWhiteSpace, RemovesWhiteSpaceAtBothEndsOnly) {
    const TrimCase cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"  a b  ", "a b"},
        {"\t\r\n x \v\f", "x"},
        {"\u3000\u00A0x\u2028\u205F", "x"},  // multi-byte white space
        {"\xC2\x85"
         "a"
         "\xC2\x85",
         "a"},  // U+0085
        {" \u3000 \t", ""},
        {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is not white space
        {"\uFEFFx", "\uFEFFx"},              // neither is the byte order mark
        {" \xE3\x80 ", "\xE3\x80"},          // a broken U+3000 is content, not white space
        {"\xE3\x80\x80\x80 ", "\x80"},       // U+3000 and a stray continuation byte, which is content
        {"\x80\xE3\x80\x80", "\x80"},
        {" a\u3000\u3000b ", "a\u3000\u3000b"},
    };
    for (const TrimCase& c : cases) {
        const std::string_view trimmed = trim_white_space(c.input);
        EXPECT_EQ(hex(trimmed), hex(c.expected)) << "input " << hex(c.input);
        if (!trimmed.empty()) {
            // A view into the input, not a copy.
            EXPECT_GE(trimmed.data(), c.input.data());
            EXPECT_LE(trimmed.data() + trimmed.size(), c.input.data() + c.input.size());
        }
    }
}

TEST(CountScalars, CountsCharactersNotBytesOrUnits) {
    EXPECT_EQ(count_scalars(""), 0u);
    EXPECT_EQ(count_scalars("abc"), 3u);
    EXPECT_EQ(count_scalars("\u3042\u3044"), 2u);
    EXPECT_EQ(count_scalars("\U0001F680x"), 2u);
    EXPECT_EQ(count_scalars("a\0b"sv), 3u);
}

TEST(AsciiLower, ChangesOnlyAsciiCapitals) {
    const std::pair<char, char> cases[] = {{'A', 'a'}, {'Z', 'z'}, {'M', 'm'},       {'a', 'a'},      {'@', '@'},
                                           {'[', '['}, {'0', '0'}, {'\xC3', '\xC3'}, {'\xC9', '\xC9'}};
    for (const auto& [in, out] : cases) EXPECT_EQ(ascii_lower(in), out) << static_cast<int>(in);
}

}  // namespace
}  // namespace ondrivel
