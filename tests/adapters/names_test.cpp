#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "adapters/names.hpp"
#include "common/text.hpp"

namespace ondrivel {
namespace {

struct NameCase {
    const char* full;
    const char* expected;
};
// Shown in test names and failures as the description and its expected short name.
void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.full << "\" -> \"" << c.expected << '"'; }

class ShortNameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(ShortNameTable, GivesTheExpectedShortName) {
    EXPECT_EQ(make_short_name(GetParam().full), GetParam().expected) << GetParam().full;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, ShortNameTable,
    ::testing::Values(NameCase{"NVIDIA GeForce RTX 4070 Laptop GPU", "RTX 4070"},
                      NameCase{"Intel(R) UHD Graphics 770", "UHD 770"}, NameCase{"Intel(R) Arc(TM) A770 Graphics", "Arc A770"},
                      NameCase{"Intel\u00AE Iris\u00AE Xe Graphics", "Iris Xe"},
                      // The trade mark sign is a mark as (TM) is, after a word or glued between two.
                      NameCase{"AMD Radeon\u2122 RX 7900 XTX", "RX 7900 XTX"}, NameCase{"Intel\u2122Arc\u2122A770", "Arc A770"},
                      NameCase{"Qualcomm(R) Adreno(TM) X1-85 GPU", "Adreno X1-85"},
                      NameCase{"AMD Radeon RX 7900 XTX", "RX 7900 XTX"}, NameCase{"AMD Radeon(TM) 780M Graphics", "780M"},
                      // A mark glued to words still splits them.
                      NameCase{"Intel(R)Arc(TM)A770", "Arc A770"},
                      // Exactly 14 characters stay whole; the cut may fall inside a word.
                      NameCase{"NVIDIA RTX A2000 12GB Laptop GPU", "RTX A2000 12GB"},
                      NameCase{"NVIDIA RTX 2000 Ada Generation Laptop GPU", "RTX 2000 Ada G"},
                      // The 14th character is a space: 13 remain.
                      NameCase{"ABCDEFGHIJKLM NOPQ", "ABCDEFGHIJKLM"}, NameCase{"GPU 0", "0"},
                      // Every word dropped: the first word of the cleaned name.
                      NameCase{"AMD Radeon(TM) Graphics", "AMD"}, NameCase{"intel(r) gpu", "intel"},
                      NameCase{"NVIDIA GeForce", "NVIDIA"}, NameCase{"(TM)", "GPU"}, NameCase{"", "GPU"},
                      NameCase{" \t\u3000 ", "GPU"},
                      // Case of the marks matters; the lower-casing is ASCII only.
                      NameCase{"Foo(Tm) Bar", "Foo(Tm) Bar"}, NameCase{"GRAPHICS Mobile ATI x", "x"},
                      // Punctuation or full-width letters keep a word.
                      NameCase{"GPU, Basic", "GPU, Basic"}, NameCase{"\uFF27\uFF30\uFF35 X", "\uFF27\uFF30\uFF35 X"},
                      // Any White_Space separates words; joined back with single spaces.
                      NameCase{"Foo\u00A0\u2003Bar\u205FBaz", "Foo Bar Baz"},
                      // Characters, not bytes: 14 non-ASCII characters stay whole, a 15th is cut.
                      NameCase{"\u3042\u3044\u3046\u3048\u304A\u304B\u304D\u304F\u3051\u3053\u3055\u3057\u3059\u305B",
                               "\u3042\u3044\u3046\u3048\u304A\u304B\u304D\u304F\u3051\u3053\u3055\u3057\u3059\u305B"},
                      NameCase{"\u3042\u3044\u3046\u3048\u304A\u304B\u304D\u304F\u3051\u3053\u3055\u3057\u3059\u305B\u305D",
                               "\u3042\u3044\u3046\u3048\u304A\u304B\u304D\u304F\u3051\u3053\u3055\u3057\u3059\u305B"},
                      NameCase{"\U0001F680\U0001F680\U0001F680\U0001F680\U0001F680\U0001F680\U0001F680\U0001F680"
                               "\U0001F680\U0001F680\U0001F680\U0001F680\U0001F680\U0001F680\U0001F680",
                               "\U0001F680\U0001F680\U0001F680\U0001F680\U0001F680\U0001F680\U0001F680\U0001F680"
                               "\U0001F680\U0001F680\U0001F680\U0001F680\U0001F680\U0001F680"}));

TEST(ShortName, IllFormedInputStaysShortNonEmptyAndWellFormed) {
    // Unpaired surrogates arrive as U+FFFD from the UTF-16 side; raw bytes may be anything.
    const std::string from_utf16 = to_utf8(
        std::u16string(u"\xD800GPU \xDC00\xDC00\xDC00\xDC00\xDC00\xDC00\xDC00\xDC00\xDC00\xDC00\xDC00\xDC00\xDC00\xDC00"));
    const std::string raw_bytes =
        "\xFF\xFE\xC0\x80 \xED\xA0\x80\xE2\x84 (R)\xF4\x90\x80\x80\xF0\x9F\x9A\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80";
    for (const std::string& input : {from_utf16, raw_bytes}) {
        const std::string result = make_short_name(input);
        EXPECT_FALSE(result.empty());
        EXPECT_LE(count_scalars(result), SHORT_NAME_MAX_CHARS);
        EXPECT_EQ(to_utf8(to_utf16(result)), result) << "the result is well-formed UTF-8";
    }
    EXPECT_EQ(make_short_name(from_utf16), "\uFFFDGPU \uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
}

std::vector<std::string> split(const std::string& joined) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = joined.find("; ", start);
        parts.push_back(joined.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 2;
    }
}

TEST(NumberDuplicateNames, NumbersRepeatsAgainstTheUnnumberedNames) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"RTX 3060; RTX 3060; UHD 770; RTX 3060", "RTX 3060; RTX 3060 #2; UHD 770; RTX 3060 #3"},
        {"X #2; X; X", "X #2; X; X #2"},
        {"a; A; a", "a; A; a #2"},
        {"UHD 770", "UHD 770"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> before = split(c.before);
        EXPECT_EQ(number_duplicate_names(before), split(c.after)) << c.before;
    }
    EXPECT_TRUE(number_duplicate_names({}).empty());
}

TEST(NumberDuplicateNames, SuffixMayPassTheShortNameLimit) {
    const std::vector<std::string> names{"RTX A2000 12GB", "RTX A2000 12GB"};
    EXPECT_EQ(number_duplicate_names(names)[1], "RTX A2000 12GB #2");
}

}  // namespace
}  // namespace ondrivel
