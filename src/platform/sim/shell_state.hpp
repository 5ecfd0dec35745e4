#pragma once
// The simulated Windows' notification area.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/constants.hpp"
#include "platform/handles.hpp"
#include "platform/shell.hpp"

namespace ondrivel::sim {

// Shell notification area.
struct ShellIcon {
    WindowHandle window;
    std::uint32_t uid = 0;
    std::uint32_t flags = 0;  // of the last Add or Modify
    std::uint32_t callback_message = 0;
    IconHandle icon;
    std::array<char16_t, NOTIFY_TIP_UNITS> tip{};
    std::string tip_text;  // the tip up to its NUL, as UTF-8
    std::uint32_t version = 0;
    bool show_tip = false;        // NIF_SHOWTIP as the shell keeps it (see ShellState::modify_keeps_showtip)
    bool delete_refused = false;  // a NIM_DELETE made to fail left it in the area

    // Whether the shell shows the standard tooltip: with version 4 only for NIF_SHOWTIP.
    [[nodiscard]] bool tooltip_shown() const { return !tip_text.empty() && (version < NOTIFYICON_VERSION_4_VALUE || show_tip); }
};

struct NotifyCall {
    NotifyAction action = NotifyAction::Add;
    NotifyIconRecord record;
    bool ok = false;
};

struct ShellState {
    static constexpr std::uint32_t REFUSES_FOREVER = 0xFFFFFFFF;
    // Scripted: a shell that runs but is not ready yet (at sign-in) fails this many NIM_ADDs
    // (REFUSES_FOREVER: every one). A refused add shows nothing, unless `refused_adds_land`:
    // then the shell carries it out after the call has given up, and its icon appears at
    // SimWindows::land_refused_adds(). A NIM_DELETE before that cancels it, as the shell takes
    // the calls in order.
    std::uint32_t refused_adds = 0;
    bool refused_adds_land = false;
    // Scripted: an older shell, or one that will not switch, fails NIM_SETVERSION for 4 and
    // keeps reporting in the old format (the mouse message in lParam, the icon id in wParam).
    bool accepts_version_4 = true;
    // Scripted: whether a NIM_MODIFY without NIF_SHOWTIP leaves the standard tooltip shown.
    // The documentation says only that version 4 suppresses it unless NIF_SHOWTIP is given;
    // false is the reading under which a modify of the image alone loses it.
    bool modify_keeps_showtip = false;
    // Recorded.
    std::vector<ShellIcon> icons;
    std::vector<ShellIcon> landing;  // refused adds still to land
    std::vector<NotifyCall> calls;

    [[nodiscard]] const ShellIcon* find(WindowHandle window, std::uint32_t uid) const;
};

}  // namespace ondrivel::sim
