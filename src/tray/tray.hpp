#pragma once
// The notification icon: its image, its tooltip, adding it and refreshing its image.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/kernel.hpp"
#include "platform/platform.hpp"
#include "platform/shell.hpp"
#include "platform/user.hpp"

namespace ondrivel {

enum class UiLanguage { English, Japanese };

// Japanese when the primary language (low 10 bits) of the user's default UI language is 0x11.
[[nodiscard]] UiLanguage ui_language(Kernel& kernel);

inline constexpr std::uint32_t TRAY_ICON_UID = 1;

// Seconds to wait before each further add while the shell refuses the icon: at sign-in it
// can be running but not ready, and its "TaskbarCreated" then never comes. The first tries
// come within seconds, then one a minute (the last interval repeats) until one is taken.
inline constexpr std::array<std::uint32_t, 5> ICON_RETRY_SECONDS = {2, 5, 10, 30, 60};

struct TrayIcon {
    WindowHandle hwnd;
    UniqueIcon icon;
    std::uint32_t callback_message = 0;
    std::uint32_t icon_dpi = 0;
    bool added = false;
    bool version_4 = false;  // the shell took NIM_SETVERSION 4; otherwise it reports in the old format
    // A NIM_ADD went out since the last NIM_DELETE. The shell may show an icon whose add it
    // answered with FALSE (one that timed out still lands), so removal deletes it all the same.
    bool add_sent = false;
    std::uint32_t refused_adds = 0;  // adds in a row that left the icon not added
};

// What a callback message from the shell asks for.
enum class IconAction { None, Toggle, Menu };
struct IconEvent {
    IconAction action = IconAction::None;
    std::optional<Point> anchor;  // where the menu goes, when the message says (version 4 only)
};
// Version 4: the event in lParam's low word, the anchor point in wParam (signed x, y words).
// The old format: lParam is the mouse message itself and wParam the icon's id; a left button
// release toggles and a right button release opens the menu (at the cursor).
[[nodiscard]] IconEvent decode_icon_event(bool version_4, std::uintptr_t wparam, std::intptr_t lparam);

[[nodiscard]] std::string_view tooltip_text(UiLanguage language);
// Copies at most 127 UTF-16 units into `tip` and zero-fills the rest, so it always ends in a zero.
void fill_tooltip(std::u16string_view text, std::array<char16_t, NOTIFY_TIP_UNITS>& tip);

// Builds the icon image for `dpi` unless one for that DPI exists.
void make_tray_icon(const Platform& platform, TrayIcon& tray, std::uint32_t dpi);
// Adds the icon (or finds it already present) and asks for version-4 events, noting whether
// the shell agreed. Counts the adds refused in a row.
void add_tray_icon(const Platform& platform, TrayIcon& tray, std::uint32_t dpi);
// How long to wait before adding again: none once the icon is added (or before any add), else
// the backoff's interval for the adds refused so far, in milliseconds.
[[nodiscard]] std::optional<std::uint32_t> icon_retry_delay_ms(const TrayIcon& tray);
// Rebuilds and re-sends the image, with the tooltip, when the icon is added and `dpi` differs
// from its DPI.
void refresh_tray_icon(const Platform& platform, TrayIcon& tray, std::uint32_t dpi);
// NIM_SETFOCUS for the icon of `window`: the keyboard focus goes back to the notification
// area once the icon's own UI (its menu) is done.
void return_focus_to_notification_area(const Platform& platform, WindowHandle window);
// Removes the icon from the notification area if it was added, or an add went out that the
// shell may have carried out after all.
void remove_tray_icon(const Platform& platform, TrayIcon& tray);

}  // namespace ondrivel
