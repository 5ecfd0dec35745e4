// Menus: the snapshot track_popup_menu records, radio checks by command, scripted choices
// and the modal loop.
#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace ondrivel::sim {
namespace {

SimWindows* g_sim = nullptr;
int g_timers_while_open = 0;

std::intptr_t owner_proc(void*, WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    if (message == WM_TIMER_MSG) ++g_timers_while_open;
    return g_sim->default_window_proc(window, message, wparam, lparam);
}

class MenuTest : public SimTest {
protected:
    MenuTest() {
        g_sim = &sim;
        g_timers_while_open = 0;
        (void)sim.register_class(u"Test.Owner", &owner_proc, nullptr);
        owner = sim.create_window(0, u"Test.Owner", u"o", WS_POPUP_STYLE);
        menu = sim.create_popup_menu();
        corners = sim.create_popup_menu();
        for (std::uint32_t id = 10; id <= 13; ++id)
            (void)sim.append_menu(corners, MF_STRING_FLAG, id, id == 10 ? u"右下" : u"Other corner");
        (void)sim.append_menu(menu, MF_STRING_FLAG | MF_CHECKED_FLAG, 1, u"Show");
        (void)sim.append_submenu(menu, 0, corners, u"Corner");
        (void)sim.append_menu(menu, MF_SEPARATOR_FLAG, 0, u"");
        (void)sim.append_menu(menu, MF_GRAYED_FLAG, 2, u"Disabled");
        (void)sim.append_menu(menu, MF_STRING_FLAG, 3, u"Exit");
    }
    ~MenuTest() override {
        (void)sim.destroy_menu(menu);
        (void)sim.destroy_window(owner);
    }

    WindowHandle owner;
    MenuHandle menu, corners;
};

TEST_F(MenuTest, SnapshotIsDeepAndRadioCheckWorksByCommandInSubmenus) {
    EXPECT_FALSE(sim.check_menu_radio_item(menu, 10, 13, 14));  // outside the range
    EXPECT_FALSE(sim.check_menu_radio_item(menu, 20, 23, 21));  // no such command
    EXPECT_TRUE(sim.check_menu_radio_item(menu, 10, 13, 12));
    EXPECT_TRUE(sim.set_foreground_window(owner));
    sim.user.menu_choices.push_back(3);
    EXPECT_EQ(sim.track_popup_menu(menu, TPM_RETURNCMD_FLAG | TPM_NONOTIFY_FLAG, 1200, 740, owner), 3u);

    ASSERT_EQ(sim.user.popups.size(), 1u);
    const PopupRecord& popup = sim.user.popups[0];
    EXPECT_EQ(popup.x, 1200);
    EXPECT_EQ(popup.y, 740);
    EXPECT_EQ(popup.owner, owner);
    EXPECT_EQ(popup.foreground, owner);
    EXPECT_EQ(popup.result, 3u);
    ASSERT_EQ(popup.items.size(), 5u);
    EXPECT_TRUE(popup.items[0].checked);
    EXPECT_EQ(popup.items[1].text, "Corner");
    ASSERT_EQ(popup.items[1].submenu.size(), 4u);
    EXPECT_EQ(popup.items[1].submenu[0].text, "右下");
    std::vector<bool> checks;
    for (const auto& item : popup.items[1].submenu) checks.push_back(item.checked && item.radio);
    EXPECT_EQ(checks, (std::vector<bool>{false, false, true, false}));
    EXPECT_TRUE(popup.items[2].separator);
    EXPECT_TRUE(popup.items[3].grayed);
}

TEST_F(MenuTest, ChoiceNotOnTheMenuIsAnErrorAndReturnsNothing) {
    sim.user.menu_choices.push_back(2);  // greyed
    EXPECT_EQ(sim.track_popup_menu(menu, TPM_RETURNCMD_FLAG, 0, 0, owner), 0u);
    EXPECT_NE(sim.handle_report().find("not an enabled item"), std::string::npos);
    sim.errors.clear();
}

TEST_F(MenuTest, ModalLoopRunsWhileOpenAndNotifyModePostsTheCommand) {
    ASSERT_TRUE(sim.set_coalescable_timer(owner, 1, 1000, 100));
    // While the menu is open a timer fires and is dispatched by the menu's own loop.
    sim.user.menu_loop.push_back([](SimWindows& s) {
        s.advance_ms(1000);
        Message m;
        if (s.get_message(m) > 0) (void)s.dispatch_message(m);
    });
    sim.user.menu_choices.push_back(11);
    EXPECT_EQ(sim.track_popup_menu(menu, 0, 0, 0, owner), 1u);
    EXPECT_EQ(g_timers_while_open, 1);
    Message m;
    ASSERT_EQ(sim.get_message(m), 1);
    EXPECT_EQ(m.message, WM_COMMAND_MSG);
    EXPECT_EQ(m.wparam, 11u);
    EXPECT_EQ(m.window, owner);
}

// A second TrackPopupMenu while a menu is shown: refused without TPM_RECURSE as on Windows,
// or shown nested as Wine does.
TEST_F(MenuTest, AMenuWithinAMenuNeedsRecurseUnlessNestedMenusAreShown) {
    struct Case {
        NestedMenu nested;
        std::uint32_t inner_flags;
        std::size_t shown;
        std::uint32_t inner_result;
    };
    const Case cases[] = {
        {NestedMenu::Refused, TPM_RETURNCMD_FLAG, 1, 0},
        {NestedMenu::Refused, TPM_RETURNCMD_FLAG | TPM_RECURSE_FLAG, 2, 3},
        {NestedMenu::Shown, TPM_RETURNCMD_FLAG, 2, 3},
    };
    for (const Case& c : cases) {
        sim.user.nested_menu = c.nested;
        sim.user.popups.clear();
        std::uint32_t inner = 99;
        sim.user.menu_loop = {[&](SimWindows& s) { inner = s.track_popup_menu(menu, c.inner_flags, 0, 0, owner); }};
        sim.user.menu_choices = {3, 3};
        EXPECT_EQ(sim.track_popup_menu(menu, TPM_RETURNCMD_FLAG, 0, 0, owner), 3u);
        EXPECT_EQ(sim.user.popups.size(), c.shown);
        EXPECT_EQ(inner, c.inner_result);
        EXPECT_EQ(sim.user.menus_open, 0u);
    }
}

}  // namespace
}  // namespace ondrivel::sim
