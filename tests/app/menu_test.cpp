// The icon's menu: items, marks and texts in both languages, placement, and each command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/menu.hpp"
#include "app/settings.hpp"
#include "app_fixture.hpp"
#include "platform/icon_event.hpp"

namespace ondrivel {
namespace {

class MenuTest : public AppTest {
protected:
    MenuTest() { sim.kernel.module_path = u"C:\\Tools\\m.exe"; }

    // Opens the menu through the icon at (x, y) and answers it with `choice`.
    const sim::PopupRecord& open_menu(std::uint32_t choice, std::int16_t x = 1200, std::int16_t y = 740) {
        sim.user.menu_choices = {choice};
        sim.user.queue.clear();
        const IconMessage message = encode_icon_event_v4(WM_CONTEXTMENU_MSG, TRAY_ICON_UID, Point{x, y});
        send(WM_APP_TRAY, message.wparam, message.lparam);
        EXPECT_FALSE(sim.user.popups.empty());
        return sim.user.popups.back();
    }

    struct Item {
        std::string text;
        std::uintptr_t id;
        bool separator, grayed, checked;
    };
    static void expect_items(const std::vector<sim::MenuItemSnapshot>& items, const std::vector<Item>& expected) {
        ASSERT_EQ(items.size(), expected.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(items[i].text, expected[i].text);
            if (!items[i].submenu.empty()) {
                EXPECT_NE(items[i].flags & MF_POPUP_FLAG, 0U);  // its id is the submenu
            } else {
                EXPECT_EQ(items[i].id, expected[i].id);
            }
            EXPECT_EQ(items[i].separator, expected[i].separator);
            EXPECT_EQ(items[i].grayed, expected[i].grayed);
            EXPECT_EQ(items[i].checked, expected[i].checked);
        }
    }
};

TEST_F(MenuTest, ItemsMarksAndTextsInBothLanguages) {
    struct Case {
        std::uint16_t ui_language;
        MenuTexts texts;
    };
    const Case cases[] = {
        {0x0409, {"Show", "Position", "Bottom right", "Bottom left", "Top right", "Top left", "Start with Windows", "Exit"}},
        {0x0807, {"Show", "Position", "Bottom right", "Bottom left", "Top right", "Top left", "Start with Windows", "Exit"}},
        {0x0411, {"表示する", "置く場所", "右下", "左下", "右上", "左上", "Windows の起動時に開く", "終了"}},
        {0x0811, {"表示する", "置く場所", "右下", "左下", "右上", "左上", "Windows の起動時に開く", "終了"}},
    };
    sim.registry.put_dword(SETTINGS_KEY, CORNER_VALUE, 2);
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ui_language);
        sim.kernel.ui_language = c.ui_language;
        const sim::PopupRecord& popup = open_menu(0);
        const MenuTexts& t = c.texts;
        expect_items(popup.items, {
                                      {"KESTRO Ondrivel 0.1.0", 0, false, true, false},
                                      {"", 0, true, false, false},
                                      {std::string(t.show), CMD_SHOW, false, false, true},
                                      {std::string(t.position), 0, false, false, false},
                                      {std::string(t.start_with_windows), CMD_AUTOSTART, false, false, false},
                                      {"", 0, true, false, false},
                                      {std::string(t.exit), CMD_EXIT, false, false, false},
                                  });
        ASSERT_EQ(popup.items.size(), 7U);
        const std::vector<sim::MenuItemSnapshot>& corners = popup.items[3].submenu;
        expect_items(corners, {
                                  {std::string(t.bottom_right), CMD_BOTTOM_RIGHT, false, false, false},
                                  {std::string(t.bottom_left), CMD_BOTTOM_LEFT, false, false, false},
                                  {std::string(t.top_right), CMD_TOP_RIGHT, false, false, true},
                                  {std::string(t.top_left), CMD_TOP_LEFT, false, false, false},
                              });
        for (std::size_t i = 0; i < corners.size(); ++i) EXPECT_EQ(corners[i].radio, i == 2);
    }
}

TEST_F(MenuTest, ShowAndStartWithWindowsMarksFollowTheStateAtOpening) {
    start();
    send(WM_APP_TRAY, 0, NIN_SELECT_EVENT);  // hidden
    set_autostart(platform(), true);
    const sim::PopupRecord& popup = open_menu(0);
    ASSERT_EQ(popup.items.size(), 7U);
    EXPECT_FALSE(popup.items[2].checked);
    EXPECT_TRUE(popup.items[4].checked);
}

TEST_F(MenuTest, OpensAtTheAnchorAlignedByTheSystemsDropDirection) {
    start();
    for (const std::int32_t drop_right_to_left : {0, 1}) {
        SCOPED_TRACE(drop_right_to_left);
        sim.user.metrics[SM_MENUDROPALIGNMENT_INDEX] = drop_right_to_left;
        const sim::PopupRecord& popup = open_menu(0, 1500, 1040);
        EXPECT_EQ(popup.flags, drop_right_to_left != 0 ? 0x1AAU : 0x1A2U);
        EXPECT_EQ(popup.x, 1500);
        EXPECT_EQ(popup.y, 1040);
        EXPECT_EQ(popup.owner, control);
        EXPECT_EQ(popup.foreground, control);
    }
}

// Whether a command was chosen or the menu was cancelled, the focus goes back to the
// notification area once it has closed, and only then.
TEST_F(MenuTest, TheFocusGoesBackToTheNotificationAreaAfterTheMenuCloses) {
    start();
    for (const std::uint32_t choice : {0U, std::uint32_t{CMD_AUTOSTART}}) {
        SCOPED_TRACE(choice);
        const std::size_t calls_before = sim.shell.calls.size();
        std::size_t calls_while_open = 0;
        sim.user.menu_loop = {[&](sim::SimWindows& s) { calls_while_open = s.shell.calls.size(); }};
        (void)open_menu(choice);
        std::vector<sim::NotifyCall> after(sim.shell.calls.begin() + static_cast<std::ptrdiff_t>(calls_while_open),
                                           sim.shell.calls.end());
        ASSERT_EQ(after.size(), 1U);
        EXPECT_EQ(after[0].action, NotifyAction::SetFocus);
        EXPECT_EQ(after[0].record.window, control);
        EXPECT_EQ(after[0].record.uid, TRAY_ICON_UID);
        EXPECT_TRUE(after[0].ok) << "the icon it names is there";
        for (std::size_t i = calls_before; i < calls_while_open; ++i)
            EXPECT_NE(sim.shell.calls[i].action, NotifyAction::SetFocus);
    }
}

TEST_F(MenuTest, TheHolderIsFreeWhileTheMenuIsOpenSoTicksGoOn) {
    start();
    bool app_reachable = false;
    std::size_t memory_reads = 0;
    sim.user.menu_loop = {[&](sim::SimWindows& s) {
        app_reachable = with_app([](App&) {});
        const std::size_t before = s.count("Kernel.global_memory_status");
        (void)s.send_message(control, WM_TIMER_MSG, REFRESH_TIMER_ID, 0);
        memory_reads = s.count("Kernel.global_memory_status") - before;
    }};
    (void)open_menu(0);
    EXPECT_TRUE(app_reachable);
    EXPECT_EQ(memory_reads, 1U);
}

// Requests that arrive while the menu is open (ten clicks at once) are dispatched by its
// modal loop; they open nothing, whether the system refuses a menu within a menu (Windows
// without TPM_RECURSE) or shows it (Wine). Once the menu has closed, the next one opens.
TEST_F(MenuTest, OneMenuAtATime) {
    start();
    const IconMessage request = encode_icon_event_v4(WM_CONTEXTMENU_MSG, TRAY_ICON_UID, Point{1200, 740});
    for (const sim::NestedMenu nested : {sim::NestedMenu::Refused, sim::NestedMenu::Shown}) {
        SCOPED_TRACE(nested == sim::NestedMenu::Refused ? "refused" : "shown");
        sim.user.nested_menu = nested;
        sim.user.popups.clear();
        sim.user.queue.clear();
        sim.clear_log();
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(sim.post(control, WM_APP_TRAY, request.wparam, request.lparam));
        std::size_t tracked_while_open = 0;
        std::size_t menus_made_while_open = 0;
        std::size_t foreground_while_open = 0;
        sim.user.menu_loop = {[&](sim::SimWindows& s) {
            dispatch_posted();
            tracked_while_open = s.count("User.track_popup_menu");
            menus_made_while_open = s.count("User.create_popup_menu");
            foreground_while_open = s.count("User.set_foreground_window");
        }};
        sim.user.menu_choices = {0};
        dispatch_posted();
        EXPECT_EQ(tracked_while_open, 1U);
        EXPECT_EQ(menus_made_while_open, 2U);  // the menu and its Position submenu, once
        EXPECT_EQ(foreground_while_open, 1U);
        EXPECT_EQ(sim.user.popups.size(), 1U);
        EXPECT_EQ(sim.live_count(sim::HandleKind::Menu), 0U);

        const bool visible = app_visible();
        sim.user.menu_choices = {CMD_SHOW};
        send(WM_APP_TRAY, request.wparam, request.lparam);
        EXPECT_EQ(sim.user.popups.size(), 2U) << "the menu opens again once the first has closed";
        dispatch_posted();
        EXPECT_NE(app_visible(), visible) << "and its command runs";
    }
}

TEST_F(MenuTest, AChosenCommandIsPostedAfterTheMenuClosedAndADismissedMenuPostsNothing) {
    start();
    (void)open_menu(CMD_EXIT);
    ASSERT_EQ(sim.user.queue.size(), 2U);
    EXPECT_EQ(sim.user.queue[0].message, WM_NULL_MSG);
    EXPECT_EQ(sim.user.queue[0].window, control);
    EXPECT_EQ(sim.user.queue[1].message, WM_COMMAND_MSG);
    EXPECT_EQ(sim.user.queue[1].wparam, CMD_EXIT);
    EXPECT_EQ(sim.user.queue[1].lparam, 0);
    EXPECT_TRUE(sim.window(control)->alive);  // nothing carried out yet

    (void)open_menu(0);
    ASSERT_EQ(sim.user.queue.size(), 1U);
    EXPECT_EQ(sim.user.queue[0].message, WM_NULL_MSG);
    EXPECT_EQ(sim.live_count(sim::HandleKind::Menu), 0U);
}

TEST_F(MenuTest, NoMenuWithoutTheApp) {
    start();
    ASSERT_NE(acquire_app(), nullptr);
    send(WM_APP_TRAY, 0, WM_CONTEXTMENU_MSG);
    release_app();
    EXPECT_TRUE(sim.user.popups.empty());
    EXPECT_EQ(sim.count("User.create_popup_menu"), 0U);
}

TEST_F(MenuTest, ASubmenuThatCouldNotBeAttachedIsStillDestroyed) {
    start();
    sim.fail("User.append_submenu");
    (void)open_menu(0);
    EXPECT_EQ(sim.live_count(sim::HandleKind::Menu), 0U);
}

TEST_F(MenuTest, ShowTogglesTheStrip) {
    start();
    send(WM_COMMAND_MSG, CMD_SHOW);
    EXPECT_FALSE(strip_shown());
    EXPECT_FALSE(timer_armed());
    send(WM_COMMAND_MSG, CMD_SHOW);
    EXPECT_TRUE(strip_shown());
    EXPECT_TRUE(timer_armed());
}

TEST_F(MenuTest, StartWithWindowsDecidesByTheRegistryAtTheTimeOfTheCommand) {
    start();
    send(WM_COMMAND_MSG, CMD_AUTOSTART);
    EXPECT_EQ(sim.registry.string(RUN_KEY, RUN_VALUE), u"\"C:\\Tools\\m.exe\"");
    send(WM_COMMAND_MSG, CMD_AUTOSTART);
    EXPECT_EQ(sim.registry.find(RUN_KEY, RUN_VALUE), nullptr);

    // Menu shows off, someone switches it on meanwhile: the command switches it off.
    (void)open_menu(CMD_AUTOSTART);
    sim.registry.put_string(RUN_KEY, RUN_VALUE, u"c:\\tools\\M.EXE");
    send(WM_COMMAND_MSG, CMD_AUTOSTART);
    EXPECT_EQ(sim.registry.find(RUN_KEY, RUN_VALUE), nullptr);

    // A value naming another program counts as off and is overwritten.
    sim.registry.put_string(RUN_KEY, RUN_VALUE, u"\"C:\\Tools\\m.exe\" --probe");
    send(WM_COMMAND_MSG, CMD_AUTOSTART);
    EXPECT_EQ(sim.registry.string(RUN_KEY, RUN_VALUE), u"\"C:\\Tools\\m.exe\"");
}

TEST_F(MenuTest, ExitPostsCloseToTheControlWindow) {
    start();
    sim.user.queue.clear();
    send(WM_COMMAND_MSG, CMD_EXIT);
    ASSERT_EQ(sim.user.queue.size(), 1U);
    EXPECT_EQ(sim.user.queue[0].window, control);
    EXPECT_EQ(sim.user.queue[0].message, WM_CLOSE_MSG);
    EXPECT_EQ(sim.user.queue[0].wparam, 0U);
    EXPECT_EQ(sim.user.queue[0].lparam, 0);
}

TEST_F(MenuTest, CornerCommandsStoreTheCornerAndMoveTheStrip) {
    sim.user.monitor.work_area = Rect{0, 0, 1920, 1040};
    start();
    struct Case {
        std::uint16_t command;
        Corner corner;
        bool left, top;
    };
    const Case cases[] = {
        {CMD_TOP_LEFT, Corner::TopLeft, true, true},           {CMD_TOP_RIGHT, Corner::TopRight, false, true},
        {CMD_BOTTOM_LEFT, Corner::BottomLeft, true, false},    {CMD_BOTTOM_RIGHT, Corner::BottomRight, false, false},
        {CMD_BOTTOM_RIGHT, Corner::BottomRight, false, false},  // the corner it is in already
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        sim.clear_log();
        send(WM_COMMAND_MSG, c.command);
        EXPECT_EQ(sim.registry.dword(SETTINGS_KEY, CORNER_VALUE), static_cast<std::uint32_t>(c.corner));
        EXPECT_EQ(sim.count("Gdi.create_font"), 2U);  // laid out again
        inspect([&](App& app) {
            EXPECT_EQ(app.corner, c.corner);
            EXPECT_EQ(app.strip.screen_x, c.left ? 8 : 1920 - app.strip.width - 8);
            EXPECT_EQ(app.strip.screen_y, c.top ? 8 : 1040 - app.strip.height - 8);
        });
    }
}

TEST_F(MenuTest, OtherCommandNumbersDoNothing) {
    start();
    for (const std::uint16_t command : {0, 4, 9, 14, 0xFFFF}) {
        SCOPED_TRACE(command);
        sim.clear_log();
        sim.user.queue.clear();
        send(WM_COMMAND_MSG, command);
        EXPECT_TRUE(sim.user.queue.empty());
        EXPECT_EQ(sim.count("Registry.set_key_value") + sim.count("Registry.delete_key_value"), 0U);
        EXPECT_EQ(sim.count("Gdi.create_font") + sim.count("User.show_window"), 0U);
    }
}

}  // namespace
}  // namespace ondrivel
