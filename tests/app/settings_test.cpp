// The corner and the start-with-Windows value in the simulated registry.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/settings.hpp"
#include "common/text.hpp"
#include "support/sim_fixture.hpp"

namespace ondrivel {
namespace {

using sim::SimTest;

class SettingsTest : public SimTest {
protected:
    void put_run_text(std::u16string_view text) { sim.registry.put_string(RUN_KEY, RUN_VALUE, text); }
    [[nodiscard]] std::optional<std::u16string> run_text() const { return sim.registry.string(RUN_KEY, RUN_VALUE); }
};

TEST_F(SettingsTest, CornerFallsBackToBottomRightForAnythingButADwordBelowFour) {
    struct Case {
        const char* what;
        std::function<void(sim::RegistryState&)> seed;
        Corner expected;
    };
    const std::vector<Case> cases{
        {"no key", [](sim::RegistryState&) {}, Corner::BottomRight},
        {"key without the value", [](sim::RegistryState& r) { r.put_dword(SETTINGS_KEY, u"Other", 2); }, Corner::BottomRight},
        {"stored 3", [](sim::RegistryState& r) { r.put_dword(SETTINGS_KEY, CORNER_VALUE, 3); }, Corner::TopLeft},
        {"stored 1", [](sim::RegistryState& r) { r.put_dword(SETTINGS_KEY, CORNER_VALUE, 1); }, Corner::BottomLeft},
        {"stored 4", [](sim::RegistryState& r) { r.put_dword(SETTINGS_KEY, CORNER_VALUE, 4); }, Corner::BottomRight},
        {"stored 7", [](sim::RegistryState& r) { r.put_dword(SETTINGS_KEY, CORNER_VALUE, 7); }, Corner::BottomRight},
        {"REG_SZ \"2\"", [](sim::RegistryState& r) { r.put_string(SETTINGS_KEY, CORNER_VALUE, u"2"); }, Corner::BottomRight},
        {"REG_QWORD 2",
         [](sim::RegistryState& r) {
             const std::uint64_t two = 2;
             r.put(SETTINGS_KEY, CORNER_VALUE, REG_QWORD_TYPE, std::as_bytes(std::span(&two, 1)));
         },
         Corner::BottomRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.registry = {};
        c.seed(sim.registry);
        EXPECT_EQ(read_corner(platform()), c.expected);
    }
}

TEST_F(SettingsTest, WritingTheCornerCreatesTheKeyAndStoresADword) {
    write_corner(platform(), Corner::TopRight);
    EXPECT_EQ(sim.registry.dword(SETTINGS_KEY, CORNER_VALUE), 2U);
    EXPECT_EQ(read_corner(platform()), Corner::TopRight);
    const sim::RegistryValue* value = sim.registry.find(SETTINGS_KEY, CORNER_VALUE);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, REG_DWORD_TYPE);
    EXPECT_EQ(value->data.size(), 4U);
}

TEST_F(SettingsTest, AFailedCornerWriteChangesNothing) {
    sim.registry.put_dword(SETTINGS_KEY, CORNER_VALUE, 1);
    sim.fail("Registry.set_key_value");
    write_corner(platform(), Corner::TopLeft);
    EXPECT_EQ(read_corner(platform()), Corner::BottomLeft);
}

TEST_F(SettingsTest, RunValueCountsAsOnForThisPathInAnyQuotingAndAsciiCase) {
    const std::u16string path = u"C:\\Program Files\\KESTRO\\Ondrivel\\ondrivel.exe";
    sim.kernel.module_path = path;
    struct Case {
        std::u16string stored;
        bool on;
    };
    const std::vector<Case> cases{
        {u"\"" + path + u"\"", true},
        {path, true},
        {u"\"C:\\PROGRAM FILES\\kestro\\ONDRIVEL\\Ondrivel.EXE\"", true},
        {u"\"\"" + path + u"\"\"", true},
        {u"\"\"\"" + path, true},
        {u"\"" + path + u"\" --probe", false},
        {u"\"C:\\Tools\\m.exe\"", false},
        {u"\"" + path.substr(0, path.size() - 1) + u"\"", false},
        {u"\"\"", false},
        {u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(to_utf8(c.stored));
        put_run_text(c.stored);
        EXPECT_EQ(autostart_enabled(platform()), c.on);
    }
}

TEST_F(SettingsTest, NonAsciiLettersMustMatchByteForByte) {
    sim.kernel.module_path = u"C:\\Ünïcode\\ondrivel.exe";
    put_run_text(u"\"c:\\Ünïcode\\ONDRIVEL.exe\"");
    EXPECT_TRUE(autostart_enabled(platform()));
    put_run_text(u"\"C:\\ünïcode\\ondrivel.exe\"");  // Ü and ü are not ASCII letters
    EXPECT_FALSE(autostart_enabled(platform()));
}

TEST_F(SettingsTest, RunValueIsOffWhenMissingOfAnotherTypeOrTooLongForTheBuffer) {
    const std::u16string path = u"C:\\m.exe";
    sim.kernel.module_path = path;
    EXPECT_FALSE(autostart_enabled(platform()));  // no value

    const std::uint32_t number = 1;
    sim.registry.put(RUN_KEY, RUN_VALUE, REG_DWORD_TYPE, std::as_bytes(std::span(&number, 1)));
    EXPECT_FALSE(autostart_enabled(platform()));

    // 1023 units and the terminator just fit into 2048 bytes; 1024 do not.
    const std::u16string fits = std::u16string(1023 - path.size(), u'"') + path;
    put_run_text(fits);
    EXPECT_TRUE(autostart_enabled(platform()));
    put_run_text(u"\"" + fits);
    EXPECT_FALSE(autostart_enabled(platform()));
    put_run_text(std::u16string(5000, u'"') + path);
    EXPECT_FALSE(autostart_enabled(platform()));
}

TEST_F(SettingsTest, RunValueWithoutTerminatorOrWithTextAfterANulIsReadUpToTheNul) {
    const std::u16string path = u"C:\\m.exe";
    sim.kernel.module_path = path;
    sim.registry.put_string(RUN_KEY, RUN_VALUE, u"\"" + path + u"\"", /*terminate=*/false);
    EXPECT_TRUE(autostart_enabled(platform()));
    // Without its terminator, a text needs room for the one RegGetValueW adds: 1023 units fit
    // the 2048-byte buffer, 1024 do not. The program asks no size first, so how a size query
    // would count the missing NUL changes nothing; both ways are run.
    for (const bool counts_nul : {true, false}) {
        sim.registry.size_query_counts_missing_nul = counts_nul;
        sim.registry.put_string(RUN_KEY, RUN_VALUE, std::u16string(1023 - path.size(), u'"') + path, false);
        EXPECT_TRUE(autostart_enabled(platform())) << counts_nul;
        sim.registry.put_string(RUN_KEY, RUN_VALUE, std::u16string(1024 - path.size(), u'"') + path, false);
        EXPECT_FALSE(autostart_enabled(platform())) << counts_nul;
    }
    const std::u16string with_tail = u"\"" + path + u"\"" + std::u16string(1, u'\0') + u"tail";
    sim.registry.put_string(RUN_KEY, RUN_VALUE, with_tail);
    EXPECT_TRUE(autostart_enabled(platform()));
}

// A text of an odd byte count, as a tool that counts 2n - 1 bytes for n units writes it:
// whether RegGetValueW rounds it up and terminates it or hands it back as stored is not
// documented; read into the zero-filled buffer, the last unit's missing high byte is 0
// either way, so the value reads the same.
TEST_F(SettingsTest, RunValueOfAnOddByteCountReadsTheSameWhicheverWayTheSystemAnswers) {
    const std::u16string path = u"C:\\m.exe";
    sim.kernel.module_path = path;
    const auto put_odd = [&](std::u16string_view text) {
        std::vector<std::byte> data(text.size() * 2 - 1);
        std::memcpy(data.data(), text.data(), data.size());
        sim.registry.put(RUN_KEY, RUN_VALUE, REG_SZ_TYPE, data);
    };
    for (const bool rounded_up : {true, false}) {
        SCOPED_TRACE(rounded_up ? "rounded up and terminated" : "as stored");
        sim.registry.odd_string_rounded_up = rounded_up;
        put_odd(u"\"" + path + u"\"");  // the closing quote's high byte is missing
        EXPECT_TRUE(autostart_enabled(platform()));
        put_odd(u"\"" + path + u"\"x");  // the text goes on past the quote
        EXPECT_FALSE(autostart_enabled(platform()));
        put_odd(u"\"C:\\other.exe\"");
        EXPECT_FALSE(autostart_enabled(platform()));
    }
}

TEST_F(SettingsTest, WithoutAPathAutostartIsNeitherOnNorSwitchedOnButCanBeSwitchedOff) {
    sim.kernel.module_path = u"C:\\m.exe";
    put_run_text(u"\"C:\\m.exe\"");
    sim.fail("Kernel.module_file_name", sim::FaultMode::always());
    EXPECT_FALSE(autostart_enabled(platform()));
    sim.registry = {};
    set_autostart(platform(), true);
    EXPECT_EQ(sim.registry.find(RUN_KEY, RUN_VALUE), nullptr);

    put_run_text(u"\"C:\\m.exe\"");
    set_autostart(platform(), false);
    EXPECT_EQ(sim.registry.find(RUN_KEY, RUN_VALUE), nullptr);
}

TEST_F(SettingsTest, SwitchingOnStoresTheQuotedPathWithItsTerminator) {
    sim.kernel.module_path = u"C:\\Tools\\m.exe";
    set_autostart(platform(), true);
    const sim::RegistryValue* value = sim.registry.find(RUN_KEY, RUN_VALUE);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, REG_SZ_TYPE);
    ASSERT_EQ(value->data.size(), 34U);  // 16 units and the NUL
    EXPECT_EQ(run_text(), u"\"C:\\Tools\\m.exe\"");
    EXPECT_EQ(value->data[32], std::byte{0});
    EXPECT_EQ(value->data[33], std::byte{0});
    EXPECT_TRUE(autostart_enabled(platform()));

    // Another program's value under our name is overwritten.
    put_run_text(u"\"C:\\Other\\x.exe\" --flag");
    set_autostart(platform(), true);
    EXPECT_EQ(run_text(), u"\"C:\\Tools\\m.exe\"");
}

TEST_F(SettingsTest, SettingsTouchOnlyTheirTwoValues) {
    sim.registry.put_string(RUN_KEY, u"Someone Else", u"\"C:\\x.exe\"");
    sim.registry.put_dword(SETTINGS_KEY, u"Unrelated", 9);
    sim.kernel.module_path = u"C:\\m.exe";
    set_autostart(platform(), true);
    set_autostart(platform(), false);
    write_corner(platform(), Corner::TopLeft);
    EXPECT_EQ(sim.registry.string(RUN_KEY, u"Someone Else"), u"\"C:\\x.exe\"");
    EXPECT_EQ(sim.registry.dword(SETTINGS_KEY, u"Unrelated"), 9U);
    EXPECT_EQ(sim.registry.find(RUN_KEY, RUN_VALUE), nullptr);
}

TEST_F(SettingsTest, ExecutablePathGrowsTheBufferUpTo32768Units) {
    struct Case {
        std::size_t units;
        bool found;
    };
    // A path fits when it is shorter than the buffer (the call reports a cut path as the full size).
    const std::vector<Case> cases{{0, false},   {1, true},     {511, true},    {512, true},
                                  {1023, true}, {32767, true}, {32768, false}, {40000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        sim.kernel.module_path = std::u16string(c.units, u'p');
        const std::optional<std::string> path = executable_path(platform());
        ASSERT_EQ(path.has_value(), c.found);
        if (path) {
            EXPECT_EQ(*path, std::string(c.units, 'p'));
        }
    }
}

TEST_F(SettingsTest, ExecutablePathReplacesIllFormedUtf16) {
    sim.kernel.module_path = std::u16string(u"C:\\a") + char16_t{0xD800} + u".exe";
    EXPECT_EQ(executable_path(platform()), "C:\\a\xEF\xBF\xBD.exe");
}

TEST(RunValueMatches, StripsQuotesAtBothEndsAndLowersOnlyAscii) {
    struct Case {
        std::string_view stored;
        std::string_view path;
        bool matches;
    };
    const Case cases[] = {
        {"\"C:\\A.exe\"", "c:\\a.EXE", true},
        {"\"\"\"C:\\a.exe", "C:\\a.exe", true},
        {"C:\\a.exe\"\"", "C:\\a.exe", true},
        {"\"C:\\a\".exe\"", "C:\\a.exe", false},  // a quote inside stays
        {"\"\"", "", true},
        {"", "", true},
        {"\"", "\"", false},
        {"C:\\a.exe ", "C:\\a.exe", false},
        {"\xC3\x9C", "\xC3\xBC", false},  // Ü vs ü
        {"@[`{", "@[`{", true},
        {"@", "`", false},  // neighbours of the letter ranges are not folded
        {"[", "{", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(run_value_matches(c.stored, c.path), c.matches);
    }
}

}  // namespace
}  // namespace ondrivel
