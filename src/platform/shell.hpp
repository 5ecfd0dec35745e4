#pragma once
// Shell notification area (Shell_NotifyIconW).
// The rules every backend keeps are in platform/platform.hpp.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/handles.hpp"

namespace ondrivel {

// NIM_ADD, NIM_MODIFY, NIM_DELETE, NIM_SETFOCUS (focus back to the notification area),
// NIM_SETVERSION.
enum class NotifyAction : std::uint32_t { Add = 0, Modify = 1, Delete = 2, SetFocus = 3, SetVersion = 4 };

inline constexpr std::size_t NOTIFY_TIP_UNITS = 128;

// The fields of NOTIFYICONDATAW the program sets; the backend zeroes the rest, cbSize 976.
struct NotifyIconRecord {
    WindowHandle window;      // hWnd
    std::uint32_t uid = 0;    // uID
    std::uint32_t flags = 0;  // uFlags
    std::uint32_t callback_message = 0;
    IconHandle icon;                               // hIcon
    std::array<char16_t, NOTIFY_TIP_UNITS> tip{};  // szTip
    std::uint32_t version = 0;                     // uVersion
};

class Shell {
public:
    virtual ~Shell() = default;
    virtual bool notify_icon(NotifyAction action, const NotifyIconRecord& record) = 0;
};

}  // namespace ondrivel
