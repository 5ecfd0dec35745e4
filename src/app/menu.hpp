#pragma once
// The notification icon's popup menu and the commands it posts back to the control window.
#include <cstdint>
#include <string_view>

#include "app/app_state.hpp"
#include "platform/constants.hpp"
#include "tray/tray.hpp"
#include "version.hpp"

namespace ondrivel {

inline constexpr std::uint16_t CMD_SHOW = 1;
inline constexpr std::uint16_t CMD_AUTOSTART = 2;
inline constexpr std::uint16_t CMD_EXIT = 3;
inline constexpr std::uint16_t CMD_BOTTOM_RIGHT = 10;
inline constexpr std::uint16_t CMD_BOTTOM_LEFT = 11;
inline constexpr std::uint16_t CMD_TOP_RIGHT = 12;
inline constexpr std::uint16_t CMD_TOP_LEFT = 13;

// The choice comes back as the result, not as WM_COMMAND; the menu opens above the anchor
// and follows either mouse button.
inline constexpr std::uint32_t MENU_TRACK_FLAGS =
    TPM_RETURNCMD_FLAG | TPM_NONOTIFY_FLAG | TPM_BOTTOMALIGN_FLAG | TPM_RIGHTBUTTON_FLAG;

inline constexpr std::string_view MENU_TITLE = PROGRAM_TITLE;

struct MenuTexts {
    std::string_view show;
    std::string_view position;
    std::string_view bottom_right;
    std::string_view bottom_left;
    std::string_view top_right;
    std::string_view top_left;
    std::string_view start_with_windows;
    std::string_view exit;
};
[[nodiscard]] const MenuTexts& menu_texts(UiLanguage language);

// Opens the menu at (x, y) for the control window and posts the chosen command as
// WM_COMMAND once it has closed. Takes the App only to read the state it shows; the holder
// is free while the menu's modal loop runs, so ticks go on meanwhile.
void show_tray_menu(const Platform& platform, WindowHandle control_window, std::int32_t x, std::int32_t y);

// Carries out a menu command (the low 16 bits of WM_COMMAND's wParam); other numbers do nothing.
void run_command(App& app, std::uint16_t command);

}  // namespace ondrivel
