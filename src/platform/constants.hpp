#pragma once
// Windows message numbers, styles and flags the portable code uses, with their documented
// values (the portable code never includes a Windows header).
#include <cstddef>
#include <cstdint>

namespace ondrivel {

// Window messages.
inline constexpr std::uint32_t WM_NULL_MSG = 0x0000;
inline constexpr std::uint32_t WM_CREATE_MSG = 0x0001;
inline constexpr std::uint32_t WM_DESTROY_MSG = 0x0002;
inline constexpr std::uint32_t WM_CLOSE_MSG = 0x0010;
inline constexpr std::uint32_t WM_QUIT_MSG = 0x0012;
inline constexpr std::uint32_t WM_SETTINGCHANGE_MSG = 0x001A;
inline constexpr std::uint32_t WM_CANCELMODE_MSG = 0x001F;  // ends a menu's modal loop (the contract's)
inline constexpr std::uint32_t WM_MOUSEACTIVATE_MSG = 0x0021;
inline constexpr std::uint32_t WM_CONTEXTMENU_MSG = 0x007B;
inline constexpr std::uint32_t WM_DISPLAYCHANGE_MSG = 0x007E;
inline constexpr std::uint32_t WM_NCCREATE_MSG = 0x0081;
inline constexpr std::uint32_t WM_NCDESTROY_MSG = 0x0082;
inline constexpr std::uint32_t WM_NCHITTEST_MSG = 0x0084;
inline constexpr std::uint32_t WM_COMMAND_MSG = 0x0111;
inline constexpr std::uint32_t WM_SYSCOMMAND_MSG = 0x0112;
inline constexpr std::uint32_t WM_TIMER_MSG = 0x0113;
inline constexpr std::uint32_t WM_LBUTTONUP_MSG = 0x0202;
inline constexpr std::uint32_t WM_RBUTTONUP_MSG = 0x0205;
inline constexpr std::uint32_t WM_POWERBROADCAST_MSG = 0x0218;
inline constexpr std::uint32_t WM_DPICHANGED_MSG = 0x02E0;
inline constexpr std::uint32_t WM_USER_MSG = 0x0400;
inline constexpr std::uint32_t WM_APP_MSG = 0x8000;

// WM_SYSCOMMAND requests (the low four bits of wParam are the system's own).
inline constexpr std::uintptr_t SC_SIZE_COMMAND = 0xF000;
inline constexpr std::uintptr_t SC_MOVE_COMMAND = 0xF010;

// Notification-icon events (version 4).
inline constexpr std::uint32_t NIN_SELECT_EVENT = 0x0400;
inline constexpr std::uint32_t NIN_KEYSELECT_EVENT = 0x0401;
inline constexpr std::uint32_t NOTIFYICON_VERSION_4_VALUE = 4;
inline constexpr std::uint32_t NIF_MESSAGE_FLAG = 0x01;
inline constexpr std::uint32_t NIF_ICON_FLAG = 0x02;
inline constexpr std::uint32_t NIF_TIP_FLAG = 0x04;
inline constexpr std::uint32_t NIF_SHOWTIP_FLAG = 0x80;

// Power broadcast.
inline constexpr std::uintptr_t PBT_APMRESUMEAUTOMATIC_EVENT = 0x0012;
inline constexpr std::uintptr_t PBT_POWERSETTINGCHANGE_EVENT = 0x8013;

// Settings change.
inline constexpr std::uintptr_t SPI_SETWORKAREA_ACTION = 0x002F;

// Hit-testing and activation.
inline constexpr std::intptr_t MA_NOACTIVATE_RESULT = 3;
inline constexpr std::intptr_t HTTRANSPARENT_RESULT = -1;

// ShowWindow commands.
inline constexpr std::int32_t SW_HIDE_CMD = 0;
inline constexpr std::int32_t SW_SHOWNOACTIVATE_CMD = 4;

// Window styles.
inline constexpr std::uint32_t WS_POPUP_STYLE = 0x80000000;
inline constexpr std::uint32_t WS_EX_TOPMOST_STYLE = 0x00000008;
inline constexpr std::uint32_t WS_EX_TRANSPARENT_STYLE = 0x00000020;
inline constexpr std::uint32_t WS_EX_TOOLWINDOW_STYLE = 0x00000080;
inline constexpr std::uint32_t WS_EX_LAYERED_STYLE = 0x00080000;
inline constexpr std::uint32_t WS_EX_NOACTIVATE_STYLE = 0x08000000;
inline constexpr std::uint32_t STRIP_EX_STYLE =
    WS_EX_NOACTIVATE_STYLE | WS_EX_LAYERED_STYLE | WS_EX_TOOLWINDOW_STYLE | WS_EX_TRANSPARENT_STYLE | WS_EX_TOPMOST_STYLE;
static_assert(STRIP_EX_STYLE == 0x080800A8);

// Menus.
inline constexpr std::uint32_t MF_STRING_FLAG = 0x0000;
inline constexpr std::uint32_t MF_GRAYED_FLAG = 0x0001;
inline constexpr std::uint32_t MF_CHECKED_FLAG = 0x0008;
inline constexpr std::uint32_t MF_POPUP_FLAG = 0x0010;
inline constexpr std::uint32_t MF_SEPARATOR_FLAG = 0x0800;
inline constexpr std::uint32_t TPM_LEFTALIGN_FLAG = 0x0000;
inline constexpr std::uint32_t TPM_RECURSE_FLAG = 0x0001;
inline constexpr std::uint32_t TPM_RIGHTBUTTON_FLAG = 0x0002;
inline constexpr std::uint32_t TPM_RIGHTALIGN_FLAG = 0x0008;
inline constexpr std::uint32_t TPM_BOTTOMALIGN_FLAG = 0x0020;
inline constexpr std::uint32_t TPM_NONOTIFY_FLAG = 0x0080;
inline constexpr std::uint32_t TPM_RETURNCMD_FLAG = 0x0100;

// System metrics.
inline constexpr std::int32_t SM_CXSMICON_INDEX = 49;
inline constexpr std::int32_t SM_MENUDROPALIGNMENT_INDEX = 40;
// The virtual screen, every monitor's rectangle together (where the contract finds the cursor).
inline constexpr std::int32_t SM_XVIRTUALSCREEN_INDEX = 76;
inline constexpr std::int32_t SM_YVIRTUALSCREEN_INDEX = 77;
inline constexpr std::int32_t SM_CXVIRTUALSCREEN_INDEX = 78;
inline constexpr std::int32_t SM_CYVIRTUALSCREEN_INDEX = 79;

// Language.
inline constexpr std::uint16_t LANG_JAPANESE_ID = 0x11;

// The layout of POWERBROADCAST_SETTING that WM_POWERBROADCAST's lParam points to.
struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
    friend bool operator==(const Guid&, const Guid&) = default;
};
struct PowerBroadcastSetting {
    Guid power_setting;
    std::uint32_t data_length;
    std::uint8_t data[1];
};
static_assert(sizeof(Guid) == 16);
static_assert(offsetof(PowerBroadcastSetting, data_length) == 16);
static_assert(offsetof(PowerBroadcastSetting, data) == 20);

// GUID_SESSION_DISPLAY_STATUS {2B84C20E-AD23-4DDF-93DB-05FFBD7EFCA5}: the display of the
// session the program runs in (Windows 8 and later), which under Remote Desktop is the one
// the remote user is looking at. Data: a DWORD, 0 off, 1 on, 2 dimmed.
inline constexpr Guid GUID_SESSION_DISPLAY_STATUS_ID{
    0x2B84C20E, 0xAD23, 0x4DDF, {0x93, 0xDB, 0x05, 0xFF, 0xBD, 0x7E, 0xFC, 0xA5}};
// GUID_CONSOLE_DISPLAY_STATE {6FE69556-704A-47A0-8F24-C28D936FDA47}: the physical console's
// display, with the same values. The program does not follow it.
inline constexpr Guid GUID_CONSOLE_DISPLAY_STATE_ID{0x6FE69556, 0x704A, 0x47A0, {0x8F, 0x24, 0xC2, 0x8D, 0x93, 0x6F, 0xDA, 0x47}};

}  // namespace ondrivel
