// The notification icon against the simulated Windows: image, tooltip, add, refresh, removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "common/text.hpp"
#include "platform/constants.hpp"
#include "platform/icon_event.hpp"
#include "support/sim_fixture.hpp"
#include "tray/bars.hpp"
#include "tray/tray.hpp"

namespace ondrivel {
namespace {

constexpr std::uint32_t WM_APP_TRAY_NUMBER = 0x8001;

TEST(Tooltip, TextsAndTheirLengths) {
    EXPECT_EQ(to_utf16(tooltip_text(UiLanguage::Japanese)).size(), 38u);
    EXPECT_EQ(to_utf16(tooltip_text(UiLanguage::English)).size(), 63u);
    EXPECT_EQ(tooltip_text(UiLanguage::English), "KESTRO Ondrivel\nClick to show or hide, right-click for the menu");
    EXPECT_EQ(tooltip_text(UiLanguage::Japanese), "KESTRO Ondrivel\nクリックで表示・非表示、右クリックでメニュー");
}

TEST(Tooltip, CutAfter127UnitsAndAlwaysEndsInZero) {
    std::array<char16_t, NOTIFY_TIP_UNITS> tip;
    tip.fill(u'x');
    const std::u16string long_text(200, u'a');
    fill_tooltip(long_text, tip);
    EXPECT_EQ(std::count(tip.begin(), tip.end(), u'a'), 127);
    EXPECT_EQ(tip[126], u'a');
    EXPECT_EQ(tip[127], u'\0');

    fill_tooltip(std::u16string(127, u'b'), tip);
    EXPECT_EQ(tip[126], u'b');
    EXPECT_EQ(tip[127], u'\0');

    tip.fill(u'x');
    fill_tooltip(u"ab", tip);
    EXPECT_EQ(tip[0], u'a');
    EXPECT_EQ(tip[1], u'b');
    EXPECT_TRUE(std::all_of(tip.begin() + 2, tip.end(), [](char16_t c) { return c == 0; })) << "the rest is zeros";
}

class TrayTest : public sim::SimTest {
protected:
    TrayTest() {
        tray.hwnd = WindowHandle{0x4242};
        tray.callback_message = WM_APP_TRAY_NUMBER;
    }
    ~TrayTest() override {
        remove_tray_icon(platform(), tray);
        tray.icon.reset();
    }

    [[nodiscard]] std::size_t notify_calls(NotifyAction action) const {
        return static_cast<std::size_t>(std::count_if(sim.shell.calls.begin(), sim.shell.calls.end(),
                                                      [&](const sim::NotifyCall& c) { return c.action == action; }));
    }
    [[nodiscard]] const sim::SimIcon& icon_image() const { return sim.user.icons.at(tray.icon.get().value); }

    TrayIcon tray;
};

TEST_F(TrayTest, UiLanguageFromThePrimaryLanguage) {
    const std::pair<std::uint16_t, UiLanguage> cases[] = {
        {0x0411, UiLanguage::Japanese}, {0x0011, UiLanguage::Japanese}, {0x0C11, UiLanguage::Japanese},
        {0x0409, UiLanguage::English},  {0x0407, UiLanguage::English},  {0x0804, UiLanguage::English},
        {0x0412, UiLanguage::English},  {0x0000, UiLanguage::English},
    };
    for (const auto& [language, expected] : cases) {
        sim.kernel.ui_language = language;
        EXPECT_EQ(ui_language(sim), expected) << std::hex << language;
    }
}

TEST_F(TrayTest, AddShowsTheIconWithTooltipAndVersion4) {
    add_tray_icon(platform(), tray, 96);
    EXPECT_TRUE(tray.added);
    ASSERT_TRUE(tray.icon);
    EXPECT_EQ(tray.icon_dpi, 96u);
    ASSERT_EQ(sim.shell.icons.size(), 1u);
    const sim::ShellIcon& shown = sim.shell.icons[0];
    EXPECT_EQ(shown.window, tray.hwnd);
    EXPECT_EQ(shown.uid, 1u);
    EXPECT_EQ(shown.flags, 0x87u);
    EXPECT_EQ(shown.callback_message, WM_APP_TRAY_NUMBER);
    EXPECT_EQ(shown.icon, tray.icon.get());
    EXPECT_EQ(shown.tip_text, "KESTRO Ondrivel\nClick to show or hide, right-click for the menu");
    EXPECT_EQ(shown.version, 4u);
    ASSERT_EQ(sim.shell.calls.size(), 2u);
    EXPECT_EQ(sim.shell.calls[0].action, NotifyAction::Add);
    EXPECT_EQ(sim.shell.calls[1].action, NotifyAction::SetVersion);
    EXPECT_EQ(sim.shell.calls[1].record.version, 4u);
    EXPECT_EQ(sim.shell.calls[1].record.uid, 1u);
    EXPECT_EQ(sim.shell.calls[1].record.window, tray.hwnd);
    EXPECT_TRUE(tray.version_4);
    const auto& tip = sim.shell.calls[0].record.tip;
    EXPECT_TRUE(std::all_of(tip.begin() + 63, tip.end(), [](char16_t c) { return c == 0; }));
}

TEST_F(TrayTest, JapaneseTooltip) {
    sim.kernel.ui_language = 0x0411;
    add_tray_icon(platform(), tray, 96);
    ASSERT_EQ(sim.shell.icons.size(), 1u);
    EXPECT_EQ(sim.shell.icons[0].tip_text, "KESTRO Ondrivel\nクリックで表示・非表示、右クリックでメニュー");
    const auto& tip = sim.shell.calls[0].record.tip;
    EXPECT_NE(tip[37], u'\0');
    EXPECT_TRUE(std::all_of(tip.begin() + 38, tip.end(), [](char16_t c) { return c == 0; }));
}

TEST_F(TrayTest, SmallMetricGivesA16PixelImage) {
    for (const std::int32_t metric : {12, 16, 0, -5}) {
        sim.user.metrics[SM_CXSMICON_INDEX] = metric;
        tray.icon.reset();
        make_tray_icon(platform(), tray, 96);
        ASSERT_TRUE(tray.icon) << metric;
        const sim::SimIcon& image = icon_image();
        EXPECT_EQ(image.color_size, (Size{16, 16})) << metric;
        EXPECT_EQ(image.mask_size, (Size{16, 16})) << metric;
        EXPECT_EQ(image.mask_bits.size(), 16u * 2) << metric;
    }
}

TEST_F(TrayTest, ImageFollowsTheDpisIconSize) {
    struct Case {
        std::uint32_t dpi;
        std::int32_t size;
    };
    for (const Case c : {Case{96, 16}, Case{120, 20}, Case{144, 24}, Case{192, 32}, Case{288, 48}}) {
        make_tray_icon(platform(), tray, c.dpi);
        ASSERT_TRUE(tray.icon) << c.dpi;
        const sim::SimIcon& image = icon_image();
        ASSERT_EQ(image.color_size, (Size{c.size, c.size})) << c.dpi;
        const auto s = static_cast<std::uint32_t>(c.size);
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(s) * s * 4, 0);
        paint_bars(s, expected);
        EXPECT_EQ(image.color_pixels, expected) << c.dpi;
        EXPECT_EQ(image.mask_bits.size(), static_cast<std::size_t>(s) * ((s + 15) / 16 * 2)) << c.dpi;
        for (std::uint32_t col = 0; col < s; ++col) {
            ASSERT_EQ(image.color_pixels[((s - 1) * s + col) * 4 + 3], 0) << "bottom row transparent";
        }
        EXPECT_EQ(image.color_pixels[3], 0) << "pixel (0, 0) transparent";
    }
    EXPECT_EQ(sim.live_count(sim::HandleKind::Icon), 1u);
    EXPECT_EQ(sim.live_count(sim::HandleKind::Bitmap), 0u) << "both bitmaps go once the icon exists";
}

// How an icon is drawn by a path that ignores alpha: the screen ANDed with the mask, then
// XORed with the colour bitmap (ICONINFO: SRCAND, then SRCINVERT). 0x00RRGGBB.
std::uint32_t drawn_without_alpha(const sim::SimIcon& image, std::int32_t x, std::int32_t y, std::uint32_t screen) {
    const auto side = static_cast<std::size_t>(image.color_size.cx);
    const std::size_t row_bytes = (side + 15) / 16 * 2;
    const auto col = static_cast<std::size_t>(x);
    const auto row = static_cast<std::size_t>(y);
    const bool and_bit = ((image.mask_bits[row * row_bytes + col / 8] >> (7 - col % 8)) & 1) != 0;
    const std::uint8_t* pixel = &image.color_pixels[(row * side + col) * 4];
    const std::uint32_t color = std::uint32_t{pixel[2]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[0];
    return ((and_bit ? screen : 0) ^ color) & 0xFFFFFF;
}

// Drawn without its alpha, the icon still shows the bars on the taskbar's own colour, with no
// black square around them.
TEST_F(TrayTest, DrawnWithoutAlphaTheBackgroundShowsAroundTheBars) {
    for (const std::uint32_t dpi : {96u, 120u, 144u, 192u, 288u}) {
        make_tray_icon(platform(), tray, dpi);
        ASSERT_TRUE(tray.icon) << dpi;
        const sim::SimIcon& image = icon_image();
        const std::int32_t side = image.color_size.cx;
        ASSERT_EQ(image.mask_size, image.color_size) << dpi;
        std::size_t bar_pixels = 0;
        for (const std::uint32_t screen : {0xFFFFFFu, 0x20509Au}) {
            for (std::int32_t y = 0; y < side; ++y) {
                for (std::int32_t x = 0; x < side; ++x) {
                    const std::uint8_t* pixel = &image.color_pixels[(static_cast<std::size_t>(y) * side + x) * 4];
                    const std::uint32_t color = std::uint32_t{pixel[2]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[0];
                    const std::uint32_t expected = pixel[3] == 0 ? screen : color;
                    ASSERT_EQ(drawn_without_alpha(image, x, y, screen), expected)
                        << "dpi " << dpi << " at " << x << "," << y << " alpha " << int{pixel[3]};
                    if (pixel[3] != 0) ++bar_pixels;
                }
            }
        }
        EXPECT_GT(bar_pixels, 0u) << dpi;
    }
}

TEST(IconMask, SetExactlyWhereAlphaIsZero) {
    // 17 pixels wide: two words a row, the last pixel in the second word's top bit.
    constexpr std::uint32_t side = 17;
    std::vector<std::uint8_t> image(side * side * 4, 0);
    const auto opaque = [&](std::uint32_t x, std::uint32_t y) { image[(y * side + x) * 4 + 3] = 0xFF; };
    opaque(0, 0);
    opaque(7, 0);
    opaque(8, 1);
    opaque(16, 16);
    image[(2 * side + 3) * 4 + 0] = 0xFF;  // a colour byte without alpha is still transparent
    const std::vector<std::uint8_t> mask = and_mask_from_alpha(side, image);
    ASSERT_EQ(mask.size(), side * 4u);
    EXPECT_EQ(mask[0], 0x7E) << "row 0: pixels 0 and 7 opaque";
    EXPECT_EQ(mask[1], 0xFF);
    EXPECT_EQ(mask[2], 0x80) << "pixel 16 transparent, the rest of the word padding";
    EXPECT_EQ(mask[3], 0x00);
    EXPECT_EQ(mask[4 + 1], 0x7F) << "row 1: pixel 8 opaque";
    EXPECT_EQ(mask[2 * 4], 0xFF) << "row 2: all transparent";
    EXPECT_EQ(mask[16 * 4 + 2], 0x00) << "row 16: pixel 16 opaque";
    EXPECT_EQ(mask[16 * 4], 0xFF);
    EXPECT_TRUE(and_mask_from_alpha(side, std::span(image).first(image.size() - 1)).empty()) << "a short image";
}

TEST_F(TrayTest, SameDpiBuildsOneImage) {
    make_tray_icon(platform(), tray, 96);
    const IconHandle first = tray.icon.get();
    make_tray_icon(platform(), tray, 96);
    EXPECT_EQ(tray.icon.get(), first);
    EXPECT_EQ(sim.count("User.create_icon_indirect"), 1u);
    EXPECT_EQ(sim.count("Gdi.create_dib_section"), 1u);
}

TEST_F(TrayTest, PreviousImageDestroyedOnlyAfterItsReplacementExists) {
    make_tray_icon(platform(), tray, 96);
    const IconHandle first = tray.icon.get();
    make_tray_icon(platform(), tray, 144);
    EXPECT_NE(tray.icon.get(), first);
    EXPECT_EQ(tray.icon_dpi, 144u);
    EXPECT_FALSE(sim.is_live(first.value, sim::HandleKind::Icon));
    const auto& log = sim.log();
    const auto created =
        std::find_if(log.rbegin(), log.rend(), [](const sim::CallRecord& c) { return c.name == "User.create_icon_indirect"; });
    const auto destroyed =
        std::find_if(log.rbegin(), log.rend(), [](const sim::CallRecord& c) { return c.name == "User.destroy_icon"; });
    ASSERT_NE(created, log.rend());
    ASSERT_NE(destroyed, log.rend());
    EXPECT_LT(destroyed - log.rbegin(), created - log.rbegin()) << "destroyed after (later in the log than) the new icon";
}

TEST_F(TrayTest, FailuresKeepThePreviousImage) {
    make_tray_icon(platform(), tray, 96);
    const IconHandle first = tray.icon.get();
    sim.fail("User.create_icon_indirect");
    make_tray_icon(platform(), tray, 144);
    EXPECT_EQ(tray.icon.get(), first);
    EXPECT_EQ(tray.icon_dpi, 96u);
    EXPECT_EQ(sim.live_count(sim::HandleKind::Bitmap), 0u) << "both bitmaps deleted whatever the result";
    sim.fail("Gdi.create_dib_section");
    make_tray_icon(platform(), tray, 144);
    EXPECT_EQ(tray.icon.get(), first);
    EXPECT_EQ(sim.count("Gdi.create_monochrome_bitmap"), 2u) << "no mask without a colour bitmap";
}

TEST_F(TrayTest, AddedWithoutAnImageWhenNoneCanBeMade) {
    sim.fail("Gdi.create_dib_section");
    add_tray_icon(platform(), tray, 96);
    EXPECT_FALSE(tray.icon);
    EXPECT_TRUE(tray.added);
    ASSERT_EQ(sim.shell.icons.size(), 1u);
    EXPECT_FALSE(sim.shell.icons[0].icon);
}

TEST_F(TrayTest, RefreshSendsTheImageOnlyWhenTheDpiChanges) {
    add_tray_icon(platform(), tray, 96);
    refresh_tray_icon(platform(), tray, 96);
    refresh_tray_icon(platform(), tray, 96);
    EXPECT_EQ(notify_calls(NotifyAction::Modify), 0u);
    refresh_tray_icon(platform(), tray, 144);
    ASSERT_EQ(notify_calls(NotifyAction::Modify), 1u);
    const sim::NotifyCall& modify = sim.shell.calls.back();
    EXPECT_EQ(modify.record.flags, 0x86u) << "NIF_ICON | NIF_TIP | NIF_SHOWTIP";
    EXPECT_EQ(modify.record.icon, tray.icon.get());
    EXPECT_EQ(modify.record.uid, 1u);
    EXPECT_EQ(modify.record.window, tray.hwnd);
    EXPECT_EQ(tray.icon_dpi, 144u);
    ASSERT_EQ(sim.shell.icons.size(), 1u);
    EXPECT_EQ(sim.shell.icons[0].icon, tray.icon.get());
    EXPECT_EQ(sim.shell.icons[0].tip_text.substr(0, 15), "KESTRO Ondrivel") << "the tooltip stays";
    refresh_tray_icon(platform(), tray, 144);
    EXPECT_EQ(notify_calls(NotifyAction::Modify), 1u);
}

// Whether a modify without NIF_SHOWTIP keeps the standard tooltip is not documented: the
// tooltip survives a DPI change either way, in the language of the moment.
TEST_F(TrayTest, TheTooltipSurvivesAnImageChange) {
    for (const bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "a modify keeps NIF_SHOWTIP" : "a modify without NIF_SHOWTIP drops the tooltip");
        sim.shell.modify_keeps_showtip = keeps;
        sim.kernel.ui_language = 0x0409;
        add_tray_icon(platform(), tray, 96);
        ASSERT_EQ(sim.shell.icons.size(), 1u);
        EXPECT_TRUE(sim.shell.icons[0].tooltip_shown());
        sim.kernel.ui_language = 0x0411;
        refresh_tray_icon(platform(), tray, 144);
        ASSERT_EQ(sim.shell.icons.size(), 1u);
        EXPECT_TRUE(sim.shell.icons[0].tooltip_shown());
        EXPECT_EQ(sim.shell.icons[0].tip_text, "KESTRO Ondrivel\nクリックで表示・非表示、右クリックでメニュー");
        EXPECT_EQ(sim.shell.icons[0].icon, tray.icon.get());
        EXPECT_EQ(sim.shell.icons[0].callback_message, WM_APP_TRAY_NUMBER) << "the message number stays";
        remove_tray_icon(platform(), tray);
    }
}

TEST_F(TrayTest, RefreshDoesNothingUntilAdded) {
    refresh_tray_icon(platform(), tray, 144);
    EXPECT_TRUE(sim.shell.calls.empty());
    EXPECT_FALSE(tray.icon);
}

TEST_F(TrayTest, FailedImageDuringRefreshResendsTheOldOneAndRetriesLater) {
    add_tray_icon(platform(), tray, 96);
    const IconHandle first = tray.icon.get();
    sim.fail("User.create_icon_indirect");
    refresh_tray_icon(platform(), tray, 144);
    EXPECT_EQ(sim.shell.calls.back().record.icon, first);
    EXPECT_EQ(tray.icon_dpi, 96u);
    refresh_tray_icon(platform(), tray, 144);
    EXPECT_NE(tray.icon.get(), first);
    EXPECT_EQ(notify_calls(NotifyAction::Modify), 2u);
}

TEST_F(TrayTest, AddAgainAfterAShellRestartReusesTheImage) {
    add_tray_icon(platform(), tray, 96);
    const IconHandle first = tray.icon.get();
    sim.shell_restart();
    EXPECT_TRUE(sim.shell.icons.empty());
    add_tray_icon(platform(), tray, 96);
    EXPECT_TRUE(tray.added);
    EXPECT_EQ(tray.icon.get(), first);
    EXPECT_EQ(sim.count("User.create_icon_indirect"), 1u);
    ASSERT_EQ(sim.shell.icons.size(), 1u);
    EXPECT_EQ(sim.shell.icons[0].icon, first);
    EXPECT_EQ(sim.shell.icons[0].version, 4u);
}

// "TaskbarCreated" may come from any program while our icon is still shown.
TEST_F(TrayTest, AddWhileStillPresentKeepsTheIconOurs) {
    add_tray_icon(platform(), tray, 96);
    add_tray_icon(platform(), tray, 96);
    EXPECT_TRUE(tray.added);
    ASSERT_EQ(sim.shell.icons.size(), 1u);
    ASSERT_EQ(sim.shell.calls.size(), 5u);
    EXPECT_EQ(sim.shell.calls[2].action, NotifyAction::Add);
    EXPECT_FALSE(sim.shell.calls[2].ok) << "a duplicate add fails";
    EXPECT_EQ(sim.shell.calls[3].action, NotifyAction::Modify);
    EXPECT_EQ(sim.shell.calls[3].record.flags, 0x87u) << "the same record as the add";
    EXPECT_TRUE(sim.shell.calls[3].ok);
    EXPECT_EQ(sim.shell.calls[4].action, NotifyAction::SetVersion);
    // Still refreshed on a DPI change, and removed at the end.
    refresh_tray_icon(platform(), tray, 144);
    EXPECT_EQ(sim.shell.icons[0].icon, tray.icon.get());
    remove_tray_icon(platform(), tray);
    EXPECT_FALSE(tray.added);
    EXPECT_TRUE(sim.shell.icons.empty());
}

TEST_F(TrayTest, FailedAddLeavesItNotAddedWithoutVersion) {
    remove_tray_icon(platform(), tray);
    EXPECT_TRUE(sim.shell.calls.empty()) << "nothing to remove before any add";
    sim.fail("Shell.notify_icon", sim::FaultMode::times(2));
    add_tray_icon(platform(), tray, 96);
    EXPECT_FALSE(tray.added);
    EXPECT_EQ(notify_calls(NotifyAction::SetVersion), 0u);
    EXPECT_TRUE(sim.shell.icons.empty());
    // The shell may still have carried out the add it answered with FALSE.
    remove_tray_icon(platform(), tray);
    EXPECT_EQ(notify_calls(NotifyAction::Delete), 1u);
    remove_tray_icon(platform(), tray);
    EXPECT_EQ(notify_calls(NotifyAction::Delete), 1u) << "once";
    // The next try adds it.
    add_tray_icon(platform(), tray, 96);
    EXPECT_TRUE(tray.added);
}

// Each add the shell refuses in a row lengthens the wait before the next, up to a minute; an
// add that is taken ends the waits, and a refusal after it starts them again from the first.
TEST_F(TrayTest, RetryDelaysBackOffWhileTheShellRefuses) {
    EXPECT_EQ(icon_retry_delay_ms(tray), std::nullopt) << "before any add";
    sim.fail("Shell.notify_icon", sim::FaultMode::always());
    std::vector<std::uint32_t> delays;
    for (int i = 0; i < 8; ++i) {
        add_tray_icon(platform(), tray, 96);
        delays.push_back(icon_retry_delay_ms(tray).value_or(0));
    }
    EXPECT_EQ(delays, (std::vector<std::uint32_t>{2000, 5000, 10000, 30000, 60000, 60000, 60000, 60000}));
    sim.clear_faults();
    add_tray_icon(platform(), tray, 96);
    EXPECT_EQ(icon_retry_delay_ms(tray), std::nullopt);
    sim.shell_restart();
    sim.fail("Shell.notify_icon", sim::FaultMode::times(2));
    add_tray_icon(platform(), tray, 96);
    EXPECT_EQ(icon_retry_delay_ms(tray), 2000u);
}

// A shell that refuses version 4 still shows the icon; the record says which format its
// messages will come in, and every add asks again.
TEST_F(TrayTest, AShellThatRefusesVersion4LeavesTheOldFormat) {
    sim.shell.accepts_version_4 = false;
    add_tray_icon(platform(), tray, 96);
    EXPECT_TRUE(tray.added);
    EXPECT_FALSE(tray.version_4);
    EXPECT_EQ(notify_calls(NotifyAction::SetVersion), 1u);
    ASSERT_EQ(sim.shell.icons.size(), 1u);
    EXPECT_EQ(sim.shell.icons[0].version, 0u);

    // Explorer restarts as a newer shell: "TaskbarCreated" adds the icon again with version 4.
    sim.shell_restart();
    sim.shell.accepts_version_4 = true;
    add_tray_icon(platform(), tray, 96);
    EXPECT_TRUE(tray.version_4);

    sim.shell_restart();
    sim.shell.accepts_version_4 = false;
    add_tray_icon(platform(), tray, 96);
    EXPECT_FALSE(tray.version_4) << "a version taken by the shell before is not assumed";
}

struct IconEventRow {
    const char* what;
    bool version_4;
    std::uintptr_t wparam;
    std::intptr_t lparam;
    IconAction action;
    std::optional<Point> anchor;
};

TEST(IconEvents, BothFormats) {
    const IconEventRow rows[] = {
        // Version 4: event in lParam's low word (the icon id above it), anchor in wParam.
        {"select", true, 0x02E404B0, 0x00010400, IconAction::Toggle, std::nullopt},
        {"key select", true, 0, 0x00010401, IconAction::Toggle, std::nullopt},
        {"context menu", true, 0x02E404B0, 0x0001007B, IconAction::Menu, Point{1200, 740}},
        {"context menu, negative anchor", true, 0xFFF6FFEC, 0x7B, IconAction::Menu, Point{-20, -10}},
        {"left button up (the select follows)", true, 0x02E404B0, 0x00010202, IconAction::None, std::nullopt},
        {"right button up (the context menu follows)", true, 0, 0x00010205, IconAction::None, std::nullopt},
        {"mouse move", true, 0, 0x00010200, IconAction::None, std::nullopt},
        {"balloon shown", true, 0, 0x00010402, IconAction::None, std::nullopt},
        // The old format: lParam is the mouse message, wParam the icon id.
        {"old left button up", false, 1, 0x0202, IconAction::Toggle, std::nullopt},
        {"old right button up", false, 1, 0x0205, IconAction::Menu, std::nullopt},
        {"old left button down", false, 1, 0x0201, IconAction::None, std::nullopt},
        {"old right button down", false, 1, 0x0204, IconAction::None, std::nullopt},
        {"old double click", false, 1, 0x0203, IconAction::None, std::nullopt},
        {"old mouse move", false, 1, 0x0200, IconAction::None, std::nullopt},
        {"no select in the old format", false, 1, 0x0400, IconAction::None, std::nullopt},
        {"no context menu in the old format", false, 1, 0x007B, IconAction::None, std::nullopt},
    };
    for (const IconEventRow& row : rows) {
        SCOPED_TRACE(row.what);
        const IconEvent event = decode_icon_event(row.version_4, row.wparam, row.lparam);
        EXPECT_EQ(event.action, row.action);
        EXPECT_EQ(event.anchor, row.anchor);
    }
}

// The program reads what the sim and the fixtures post (the codec: tests/platform).
TEST(IconEvents, TheProgramReadsWhatTheCodecWrites) {
    const IconMessage old = encode_icon_event_old(0x0202, 1);
    EXPECT_EQ(decode_icon_event(false, old.wparam, old.lparam).action, IconAction::Toggle);
    EXPECT_EQ(decode_icon_event(true, 0, encode_icon_event_v4(0x0401, 1, {}).lparam).action, IconAction::Toggle);
    const IconMessage menu = encode_icon_event_v4(0x007B, 1, {-200, -10});
    const IconEvent event = decode_icon_event(true, menu.wparam, menu.lparam);
    EXPECT_EQ(event.action, IconAction::Menu);
    EXPECT_EQ(event.anchor, (Point{-200, -10}));
}

TEST_F(TrayTest, RemoveDeletesByWindowAndId) {
    add_tray_icon(platform(), tray, 96);
    remove_tray_icon(platform(), tray);
    EXPECT_FALSE(tray.added);
    EXPECT_TRUE(sim.shell.icons.empty());
    const sim::NotifyCall& removal = sim.shell.calls.back();
    EXPECT_EQ(removal.action, NotifyAction::Delete);
    EXPECT_EQ(removal.record.window, tray.hwnd);
    EXPECT_EQ(removal.record.uid, 1u);
    EXPECT_EQ(removal.record.flags, 0u);
    remove_tray_icon(platform(), tray);
    EXPECT_EQ(notify_calls(NotifyAction::Delete), 1u);
}

}  // namespace
}  // namespace ondrivel
