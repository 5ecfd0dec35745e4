#include "app/menu.hpp"

#include "app/app_actions.hpp"
#include "app/run_state.hpp"
#include "app/settings.hpp"
#include "common/text.hpp"
#include "platform/constants.hpp"

namespace ondrivel {

namespace {

constexpr MenuTexts ENGLISH_TEXTS{
    "Show", "Position", "Bottom right", "Bottom left", "Top right", "Top left", "Start with Windows", "Exit",
};
constexpr MenuTexts JAPANESE_TEXTS{
    "表示する", "置く場所", "右下", "左下", "右上", "左上", "Windows の起動時に開く", "終了",
};

void append(User& user, MenuHandle menu, std::uint32_t flags, std::uintptr_t id, std::string_view text) {
    (void)user.append_menu(menu, flags, id, to_utf16(text));
}

std::uint32_t checked_if(bool condition) { return condition ? MF_CHECKED_FLAG : 0; }

}  // namespace

const MenuTexts& menu_texts(UiLanguage language) { return language == UiLanguage::Japanese ? JAPANESE_TEXTS : ENGLISH_TEXTS; }

void show_tray_menu(const Platform& platform, WindowHandle control_window, std::int32_t x, std::int32_t y) {
    struct Shown {
        bool visible = false;
        Corner corner = Corner::BottomRight;
        bool autostart = false;
    } shown;
    const bool have_app = with_app([&](App& app) {
        shown.visible = app.visible;
        shown.corner = app.corner;
        shown.autostart = autostart_enabled(app.platform);
    });
    if (!have_app) return;

    const MenuTexts& texts = menu_texts(ui_language(platform.kernel));
    User& user = platform.user;
    UniqueMenu menu(user, user.create_popup_menu());
    UniqueMenu position(user, user.create_popup_menu());

    append(user, position.get(), MF_STRING_FLAG, CMD_BOTTOM_RIGHT, texts.bottom_right);
    append(user, position.get(), MF_STRING_FLAG, CMD_BOTTOM_LEFT, texts.bottom_left);
    append(user, position.get(), MF_STRING_FLAG, CMD_TOP_RIGHT, texts.top_right);
    append(user, position.get(), MF_STRING_FLAG, CMD_TOP_LEFT, texts.top_left);
    (void)user.check_menu_radio_item(position.get(), CMD_BOTTOM_RIGHT, CMD_TOP_LEFT,
                                     CMD_BOTTOM_RIGHT + static_cast<std::uint32_t>(shown.corner));

    append(user, menu.get(), MF_STRING_FLAG | MF_GRAYED_FLAG, 0, MENU_TITLE);
    append(user, menu.get(), MF_SEPARATOR_FLAG, 0, {});
    append(user, menu.get(), MF_STRING_FLAG | checked_if(shown.visible), CMD_SHOW, texts.show);
    // Once attached, the submenu belongs to the main menu and goes with it; one that could
    // not be attached stays ours to destroy.
    if (user.append_submenu(menu.get(), MF_STRING_FLAG, position.get(), to_utf16(texts.position))) {
        (void)position.release();
    }
    append(user, menu.get(), MF_STRING_FLAG | checked_if(shown.autostart), CMD_AUTOSTART, texts.start_with_windows);
    append(user, menu.get(), MF_SEPARATOR_FLAG, 0, {});
    append(user, menu.get(), MF_STRING_FLAG, CMD_EXIT, texts.exit);

    // Without the foreground the menu would not close on a click elsewhere.
    (void)user.set_foreground_window(control_window);
    const std::uint32_t align =
        user.get_system_metrics(SM_MENUDROPALIGNMENT_INDEX) != 0 ? TPM_RIGHTALIGN_FLAG : TPM_LEFTALIGN_FLAG;
    const std::uint32_t chosen = user.track_popup_menu(menu.get(), MENU_TRACK_FLAGS | align, x, y, control_window);
    // Chosen or cancelled, the icon's UI is done: the focus goes back to the notification area.
    return_focus_to_notification_area(platform, control_window);
    // Lets the menu's window go away cleanly after a foreground switch.
    (void)user.post_message(control_window, WM_NULL_MSG, 0, 0);
    menu.reset();
    if (chosen != 0) (void)user.post_message(control_window, WM_COMMAND_MSG, chosen, 0);
}

void run_command(App& app, std::uint16_t command) {
    switch (command) {
        case CMD_SHOW:
            app.visible = !app.visible;
            apply_run_state(app);
            return;
        case CMD_AUTOSTART:
            // Decided by the registry as it is now, not by the check mark the menu showed.
            set_autostart(app.platform, !autostart_enabled(app.platform));
            return;
        case CMD_EXIT:
            (void)app.platform.user.post_message(app.control_hwnd, WM_CLOSE_MSG, 0, 0);
            return;
        case CMD_BOTTOM_RIGHT:
        case CMD_BOTTOM_LEFT:
        case CMD_TOP_RIGHT:
        case CMD_TOP_LEFT:
            app.corner = static_cast<Corner>(command - CMD_BOTTOM_RIGHT);
            write_corner(app.platform, app.corner);
            relayout(app);
            return;
        default:
            return;
    }
}

}  // namespace ondrivel
