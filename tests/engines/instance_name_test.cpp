#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <optional>
#include <string>

#include "engines/engine_sampler.hpp"
#include "engines/instance_name.hpp"
#include "engines/instance_name_reader.hpp"

namespace ondrivel {
namespace {

struct Accepted {
    std::u16string name;
    EngineKey key;
};

TEST(ParseInstanceName, AcceptsAndReadsEveryField) {
    const Accepted cases[] = {
        {u"pid_88_luid_0x0_0x5E_phys_0_eng_3_engtype_VideoDecode", {88, 0, 0x5E, 0, 3}},
        {u"pid_1234_luid_0x00000000_0x0000D1A2_phys_0_eng_12_engtype_3D", {1234, 0, 0xD1A2, 0, 12}},
        // Leading zeros are unlimited, in hexadecimal and in decimal.
        {u"pid_0000000000088_luid_0x000000000000000000FFFFFFFF_0x0000000000abcDEF0_phys_1_eng_2",
         {88, 0xFFFFFFFF, 0xABCDEF0, 1, 2}},
        // Limits of the fields; phys and eng keep their low 16 bits.
        {u"pid_4294967295_luid_0xFFFFFFFF_0xffffffff_phys_70000_eng_65537", {4294967295u, 0xFFFFFFFF, 0xFFFFFFFF, 4464, 1}},
        {u"pid_1_luid_0x1_0x2_phys_4294967295_eng_4294967295", {1, 1, 2, 0xFFFF, 0xFFFF}},
        // Text between the tokens is skipped; the engine type is never read.
        {u"xxpid_7 junk luid_0x1 more_0x2 and phys_3 then eng_4_engtype_\xD800", {7, 1, 2, 3, 4}},
        // Each token is searched from where the previous field ended.
        {u"pid_5_eng_9_luid_0xA_0xB_phys_1_eng_2", {5, 0xA, 0xB, 1, 2}},
        // Close to the system's own layout, but not quite: the same rules still decide.
        {u"pid_7_luid_0x0000000a_0x0000000B_phys_2_eng_3", {7, 0xA, 0xB, 2, 3}},
        {u"pid_7_luid_0x00000000_0x000000010_phys_2_eng_3", {7, 0, 0x10, 2, 3}},
        {u"pid_7_luid_0x00000000_0x00000001_phys_2__eng_3", {7, 0, 1, 2, 3}},
        {u"pid_7_luid_0x0000000G_0x00000001_phys_2_eng_3", {7, 0, 1, 2, 3}},
        {u"pid_7__luid_0x00000000_0x00000001_phys_2_eng_3", {7, 0, 1, 2, 3}},
        {u"pid_7_luid_0x00000000_0x0000000\xD801_phys_2_eng_3", {7, 0, 0, 2, 3}},  // the run ends at the surrogate
        {u"pid_88:luid_0x0_0x5E_phys_9:_eng_3:", {88, 0, 0x5E, 9, 3}},             // and a decimal run at ':', the unit after '9'
    };
    for (const Accepted& c : cases) {
        const std::optional<EngineKey> key = parse_instance_name(c.name);
        ASSERT_TRUE(key.has_value()) << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(*key, c.key);
    }
}

TEST(ParseInstanceName, Rejects) {
    const std::u16string cases[] = {
        u"",
        u"pid_",
        u"luid_0x0_0x5E_phys_0_eng_3",                 // no "pid_"
        u"Pid_88_luid_0x0_0x5E_phys_0_eng_3",          // tokens are case-sensitive
        u"pid_x88_luid_0x0_0x5E_phys_0_eng_3",         // no digit right after "pid_"
        u"pid_4294967296_luid_0x0_0x5E_phys_0_eng_3",  // past 32 bits
        u"pid_99999999999999999999_luid_0x0_0x5E_phys_0_eng_3",
        u"pid_88_luid_0x100000000_0x5E_phys_0_eng_3",  // a ninth significant digit
        u"pid_88_luid_0x0_0x123456789_phys_0_eng_3",
        u"pid_88_luid_0x_0x5E_phys_0_eng_3",  // empty hexadecimal run
        u"pid_88_luid_0x0_0xG_phys_0_eng_3",
        u"pid_88_luid_0x0_0x5E_phys_70000000000_eng_3",
        u"pid_88_luid_0x0_0x5E_phys__eng_3",
        u"pid_88_luid_0x0_0x5E_phys_0_eng_",
        u"pid_88_luid_0x0_0x5E_phys_0",        // "eng_" missing
        u"eng_3_phys_0_luid_0x0_0x5E_pid_88",  // out of order
        u"pid_88_phys_0_eng_3_luid_0x0_0x5E",
        u"pid_\xFF10\xFF18_luid_0x0_0x5E_phys_0_eng_3",  // full-width digits are no digits
        u"pid_88_luid_0x0_0x\xD835\xDFCE_phys_0_eng_3",  // nor are surrogates
        u"pid_88_luid_0x\xDC00_0x5E_phys_0_eng_3",
        u"pid_7_luid_0x00000000_0x00000001_phys_2_eng_",
        u"pid_7_luid_0x00000000_0x00000001_phys_2_eng",
        u"pid_7_luid_0x00000000_0x1000000000_phys_2_eng_3",
    };
    for (const std::u16string& name : cases) {
        EXPECT_FALSE(parse_instance_name(name).has_value()) << std::string(name.begin(), name.end());
    }
}

TEST(ParseInstanceName, EveryUnitAsAHexadecimalDigit) {
    // Each of the 65,536 units in the last and in the first digit place of a LUID part.
    const auto value_of = [](char32_t c) -> int {
        if (c >= u'0' && c <= u'9') return static_cast<int>(c - u'0');
        if (c >= u'a' && c <= u'f') return static_cast<int>(c - u'a' + 10);
        if (c >= u'A' && c <= u'F') return static_cast<int>(c - u'A' + 10);
        return -1;
    };
    std::u16string last = u"pid_1_luid_0x00000000_0x0000000?_phys_2_eng_3_engtype_3D";
    std::u16string first = u"pid_1_luid_0x?0000000_0x00000000_phys_2_eng_3_engtype_3D";
    const std::size_t last_at = last.find(u'?');
    const std::size_t first_at = first.find(u'?');
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        last[last_at] = static_cast<char16_t>(c);
        first[first_at] = static_cast<char16_t>(c);
        const int value = value_of(c);
        // Not a digit: the low part is the seven zeros before it, and the rest reads on.
        const std::optional<EngineKey> in_last = parse_instance_name(last);
        ASSERT_TRUE(in_last.has_value()) << static_cast<unsigned>(c);
        ASSERT_EQ(*in_last, (EngineKey{1, 0, value < 0 ? 0u : static_cast<std::uint32_t>(value), 2, 3}))
            << static_cast<unsigned>(c);
        // Not a digit: the high part has no digits at all.
        const std::optional<EngineKey> in_first = parse_instance_name(first);
        if (value < 0) {
            ASSERT_FALSE(in_first.has_value()) << static_cast<unsigned>(c);
        } else {
            ASSERT_TRUE(in_first.has_value()) << static_cast<unsigned>(c);
            ASSERT_EQ(in_first->luid_high, static_cast<std::uint32_t>(value) << 28) << static_cast<unsigned>(c);
        }
    }
}

// The system's own layout, with each hexadecimal digit in turn replaced by a control unit
// below '0': the hexadecimal run ends there, so the part keeps the digits before it, and a
// part left without digits rejects the name.
TEST(ParseInstanceName, ControlUnitsInALuidPartEndItsDigits) {
    const std::u16string base = u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_eng_3_engtype_3D";
    const std::size_t high_at = base.find(u"0x") + 2;
    const std::size_t low_at = base.find(u"_0x", high_at) + 3;
    for (char16_t unit = 0; unit < u'0'; ++unit) {
        for (std::size_t digit = 0; digit < 16; ++digit) {
            std::u16string name = base;
            const bool in_high = digit < 8;
            const std::size_t kept = digit % 8;  // digits before the control unit
            name[(in_high ? high_at : low_at) + kept] = unit;
            const std::optional<EngineKey> key = parse_instance_name(name);
            const std::string where = std::to_string(static_cast<unsigned>(unit)) + " at digit " + std::to_string(digit);
            if (kept == 0) {
                EXPECT_FALSE(key.has_value()) << where;
                continue;
            }
            const std::uint32_t high = in_high ? 0x01234567u >> (4 * (8 - kept)) : 0x01234567u;
            const std::uint32_t low = in_high ? 0x89ABCDEFu : 0x89ABCDEFu >> (4 * (8 - kept));
            ASSERT_TRUE(key.has_value()) << where;
            EXPECT_EQ(*key, (EngineKey{1, high, low, 2, 3})) << where;
        }
    }
}

// One unit of a separator changed: the name no longer has the system's layout, and the
// general rules decide, mostly by rejecting it.
TEST(ParseInstanceName, DamagedSeparators) {
    const EngineKey whole{1, 0x01234567, 0x89ABCDEF, 2, 3};
    const struct {
        std::u16string name;
        std::optional<EngineKey> key;
    } cases[] = {
        {u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_eng_3_engtype_3D", whole},
        {u"pid_1_luid_0x01234567-0x89ABCDEF_phys_2_eng_3_engtype_3D", std::nullopt},
        {u"pid_1_luid_0x0123456750x89ABCDEF_phys_2_eng_3_engtype_3D", std::nullopt},  // a ninth significant digit
        {u"pid_1_luid_0x01234567_1x89ABCDEF_phys_2_eng_3_engtype_3D", std::nullopt},
        {u"pid_1_luid_0x01234567__x89ABCDEF_phys_2_eng_3_engtype_3D", std::nullopt},
        {u"pid_1_luid_0x01234567_0X89ABCDEF_phys_2_eng_3_engtype_3D", std::nullopt},
        {u"pid_1_luid_0x01234567_0089ABCDEF_phys_2_eng_3_engtype_3D", std::nullopt},
        {u"pid_1_luid-0x01234567_0x89ABCDEF_phys_2_eng_3_engtype_3D", std::nullopt},
        {u"pid_1_luid_0X01234567_0x89ABCDEF_phys_2_eng_3_engtype_3D", std::nullopt},
        {u"pid_1_luid_0x01234567_0x89ABCDEF_Phys_2_eng_3_engtype_3D", std::nullopt},
        {u"pid_1_luid_0x01234567_0x89ABCDEF_phys-2_eng_3_engtype_3D", std::nullopt},
        {u"pid_1_luid_0x01234567_0x89ABCDEF_phys22_eng_3_engtype_3D", std::nullopt},
        {u"pid_1_luid_0x01234567_0x89ABCDEF_physX2_eng_3_engtype_3D", std::nullopt},
        {u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_Eng_3_engtype_3D", std::nullopt},
        {u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_emg_3_engtype_3D", std::nullopt},
        {u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_enq_3_engtype_3D", std::nullopt},
        {u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_eng-3_engtype_3D", std::nullopt},
        {u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_eng33_engtype_3D", std::nullopt},
        {u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_engX3", std::nullopt},
        // Text between fields is skipped, so a damaged leading '_' still reads.
        {u"pid_1-luid_0x01234567_0x89ABCDEF_phys_2_eng_3_engtype_3D", whole},
        {u"pid_1_luid_0x01234567_0x89ABCDEF-phys_2_eng_3_engtype_3D", whole},
        {u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2-eng_3_engtype_3D", whole},
        {u"pid_1_luid_0x01234567_0x89ABCDEF_phys_27eng_3_engtype_3D", EngineKey{1, 0x01234567, 0x89ABCDEF, 27, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_instance_name(c.name), c.key) << std::string(c.name.begin(), c.name.end());
}

// Names in the layout the system writes, capitals for hexadecimal letters, are read by the
// quick reading itself (the sampler's per-tick cost depends on it), with the general
// reading's key; a small letter or any damage hands the name over to the general reading.
TEST(QuickInstanceNameReading, TakesEveryNameInTheSystemsLayoutAndNothingElse) {
    if constexpr (std::endian::native != std::endian::little) GTEST_SKIP() << "the quick reading needs little-endian words";
    const struct {
        std::u16string name;
        bool quick;
    } cases[] = {
        {u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_eng_3_engtype_3D", true},
        {u"pid_4321_luid_0xFEDCBA98_0x0000ABCD_phys_0_eng_15_engtype_Copy", true},
        {u"pid_0_luid_0x00000000_0xFFFFFFFF_phys_65535_eng_7", true},
        {u"pid_1_luid_0x00000000_0x00abcdef_phys_0_eng_3_engtype_3D", false},
        {u"pid_1_luid_0x00000000_0x0000ABCd_phys_0_eng_3_engtype_3D", false},
        {u"pid_1_luid_0x0_0xA1_phys_0_eng_3_engtype_3D", false},
        {u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2-eng_3_engtype_3D", false},
        {u"pid_1_luid_0x01234567_0x89ABCDEF_physX2_eng_3_engtype_3D", false},
        {u"pid_1_luid_0x01234567_0x89ABCDEF_phys_2_engX3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        const char16_t* begin = c.name.data();
        const char16_t* stop = begin;
        EngineKey key;
        ASSERT_EQ(name_reading::parse_canonical(begin, begin + c.name.size(), key, stop), c.quick);
        if (!c.quick) continue;
        EXPECT_EQ(std::optional<EngineKey>(key), parse_instance_name(c.name));
        const std::u16string rest(stop, begin + c.name.size());
        EXPECT_TRUE(rest.empty() || rest.starts_with(u"_engtype_"));
    }
}

// The quick reading starts with "pid_" as its first four units, as the general one looks for
// it: a name in the system's layout but for those four units, and names too short to hold
// them, are refused by both. Each name sits in storage of exactly its length, so that a
// reading past its end shows under the sanitizers.
TEST(QuickInstanceNameReading, RefusesAnotherPrefixAndNamesShorterThanIt) {
    const std::u16string_view cases[] = {
        u"xid_1_luid_0x01234567_0x89ABCDEF_phys_2_eng_3_engtype_3D",
        u"Pid_1_luid_0x01234567_0x89ABCDEF_phys_2_eng_3_engtype_3D",
        u"pidX1_luid_0x01234567_0x89ABCDEF_phys_2_eng_3_engtype_3D",
        u"_id_1_luid_0x01234567_0x89ABCDEF_phys_2_eng_3_engtype_3D",
        u"",
        u"p",
        u"pi",
        u"pid",
    };
    for (const std::u16string_view name : cases) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        const std::unique_ptr<char16_t[]> storage(new char16_t[name.size()]);
        std::copy(name.begin(), name.end(), storage.get());
        const char16_t* begin = storage.get();
        const char16_t* end = begin + name.size();
        const char16_t* stop = begin;
        EngineKey key;
        EXPECT_FALSE(name_reading::parse_canonical(begin, end, key, stop));
        EXPECT_EQ(name_reading::parse_fields<false>(begin, end, stop), std::nullopt);
        EXPECT_EQ(parse_instance_name(std::u16string_view(begin, name.size())), std::nullopt);
    }
}

TEST(ParseInstanceName, ReadsNothingPastTheView) {
    // The view ends inside a digit run; what follows in memory must not count.
    const std::u16string storage = u"pid_12_luid_0x0_0x5E_phys_0_eng_345";
    const std::u16string_view cut = std::u16string_view(storage).substr(0, storage.size() - 2);
    EXPECT_EQ(parse_instance_name(cut)->eng, 3);
    const std::u16string_view before_eng = std::u16string_view(storage).substr(0, storage.find(u"eng_") + 3);
    EXPECT_FALSE(parse_instance_name(before_eng).has_value());
}

}  // namespace
}  // namespace ondrivel
