#pragma once
// The simulated Windows' notification area.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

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
    bool delete_refused = false;  // a NIM_DELETE made to fail left it in the area
};

struct NotifyCall {
    NotifyAction action = NotifyAction::Add;
    NotifyIconRecord record;
    bool ok = false;
};

struct ShellState {
    // Scripted: an older shell, or one that will not switch, fails NIM_SETVERSION for 4 and
    // keeps reporting in the old format (the mouse message in lParam, the icon id in wParam).
    bool accepts_version_4 = true;
    // Recorded.
    std::vector<ShellIcon> icons;
    std::vector<NotifyCall> calls;

    [[nodiscard]] const ShellIcon* find(WindowHandle window, std::uint32_t uid) const;
};

}  // namespace ondrivel::sim
