// Shell notification area (shell32, loaded from the system folder).
#include "platform/win32/areas.hpp"

#include <algorithm>

namespace ondrivel::win32 {

namespace {
static_assert(sizeof(NOTIFYICONDATAW) == 976);
static_assert(NOTIFY_TIP_UNITS == sizeof(NOTIFYICONDATAW::szTip) / sizeof(WCHAR));
static_assert(static_cast<DWORD>(NotifyAction::Add) == NIM_ADD && static_cast<DWORD>(NotifyAction::Modify) == NIM_MODIFY &&
              static_cast<DWORD>(NotifyAction::Delete) == NIM_DELETE &&
              static_cast<DWORD>(NotifyAction::SetFocus) == NIM_SETFOCUS &&
              static_cast<DWORD>(NotifyAction::SetVersion) == NIM_SETVERSION);
}  // namespace

Win32Shell::Win32Shell() : shell_notify_icon_(entry_point<ShellNotifyIconWFn>(shell32_.module(), "Shell_NotifyIconW")) {}

bool Win32Shell::notify_icon(NotifyAction action, const NotifyIconRecord& record) {
    if (shell_notify_icon_ == nullptr) return false;
    NOTIFYICONDATAW data{};  // every field the program does not set stays zero
    data.cbSize = sizeof(data);
    data.hWnd = hwnd(record.window);
    data.uID = record.uid;
    data.uFlags = record.flags;
    data.uCallbackMessage = record.callback_message;
    data.hIcon = native<HICON>(record.icon);
    std::copy_n(record.tip.begin(), NOTIFY_TIP_UNITS, reinterpret_cast<char16_t*>(data.szTip));
    data.szTip[NOTIFY_TIP_UNITS - 1] = L'\0';  // the shell reads up to the terminator
    data.uVersion = record.version;
    return shell_notify_icon_(static_cast<DWORD>(action), &data) != FALSE;
}

}  // namespace ondrivel::win32
