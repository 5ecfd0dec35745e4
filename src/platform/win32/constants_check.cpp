// Every Windows value that the portable code carries as its own constant (platform/
// constants.hpp, and the status codes, registry types, sizes and weights of the area
// headers), compared at compile time with the MinGW-w64 headers, or, for the adapter-type
// bits, which no MinGW-w64 header has, with the bit fields of kmt_types.hpp. Nothing here
// runs: a wrong copy stops the Windows build. The copies carry a suffix of their kind (_CODE,
// _FLAG, ...), so no name of the program is also a Windows macro.
#include "platform/constants.hpp"
#include "platform/gdi.hpp"
#include "platform/kmt.hpp"
#include "platform/pdh.hpp"
#include "platform/registry.hpp"
#include "platform/shell.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// The NTSTATUS codes come from ntstatus.h, whose first few windows.h defines as well.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS
#include <winternl.h>  // NTSTATUS
#include <ntstatus.h>
#include <shellapi.h>
#include <pdh.h>
#include <pdhmsg.h>
// ERROR_UNSUPPORTED_TYPE, a system error code that RegGetValueW returns, is missing from
// MinGW-w64's winerror.h; its msi.h has it.
#include <msi.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/win32/kmt_types.hpp"

namespace ondrivel::win32 {
namespace {

// A Windows value as the unsigned 32 bits that a message, flag or style carries (some
// headers spell them as signed or long literals).
template <class T>
constexpr std::uint32_t bits(T value) {
    return static_cast<std::uint32_t>(value);
}
// The same, for a copy whose Windows name is a macro here: the renames of the copies leave
// a line that calls this as it is, so the macro stays the second argument.
template <class Ours, class Windows>
constexpr bool matches_macro(Ours ours, Windows windows) {
    return bits(ours) == bits(windows);
}

// ---------------------------------------------------------------------------------------
// Status codes (NTSTATUS, PDH_STATUS, LSTATUS).
static_assert(matches_macro(STATUS_SUCCESS_CODE, STATUS_SUCCESS));
static_assert(matches_macro(STATUS_UNSUCCESSFUL_CODE, STATUS_UNSUCCESSFUL));
static_assert(PDH_OK == ERROR_SUCCESS);
static_assert(matches_macro(PDH_CSTATUS_VALID_DATA_CODE, PDH_CSTATUS_VALID_DATA));
static_assert(matches_macro(PDH_CSTATUS_NEW_DATA_CODE, PDH_CSTATUS_NEW_DATA));
static_assert(matches_macro(PDH_CSTATUS_INVALID_DATA_CODE, PDH_CSTATUS_INVALID_DATA));
static_assert(matches_macro(PDH_CSTATUS_NO_INSTANCE_CODE, PDH_CSTATUS_NO_INSTANCE));
static_assert(matches_macro(PDH_MORE_DATA_CODE, PDH_MORE_DATA));
static_assert(matches_macro(PDH_NO_DATA_CODE, PDH_NO_DATA));
static_assert(matches_macro(PDH_INVALID_ARGUMENT_CODE, PDH_INVALID_ARGUMENT));
static_assert(matches_macro(PDH_CSTATUS_NO_OBJECT_CODE, PDH_CSTATUS_NO_OBJECT));
static_assert(matches_macro(PDH_CSTATUS_NO_COUNTER_CODE, PDH_CSTATUS_NO_COUNTER));
static_assert(matches_macro(PDH_FMT_DOUBLE_FLAG, PDH_FMT_DOUBLE));
static_assert(matches_macro(PDH_FMT_NOCAP100_FLAG, PDH_FMT_NOCAP100));
static_assert(ERROR_SUCCESS_CODE == ERROR_SUCCESS);
static_assert(ERROR_FILE_NOT_FOUND_CODE == ERROR_FILE_NOT_FOUND);
static_assert(ERROR_MORE_DATA_CODE == ERROR_MORE_DATA);
static_assert(ERROR_UNSUPPORTED_TYPE_CODE == ERROR_UNSUPPORTED_TYPE);
static_assert(ERROR_DATATYPE_MISMATCH_CODE == ERROR_DATATYPE_MISMATCH);

// ---------------------------------------------------------------------------------------
// Registry types and RegGetValueW's type restrictions.
static_assert(REG_SZ_TYPE == REG_SZ);
static_assert(REG_BINARY_TYPE == REG_BINARY);
static_assert(REG_DWORD_TYPE == REG_DWORD);
static_assert(REG_QWORD_TYPE == REG_QWORD);
static_assert(matches_macro(RRF_RT_REG_SZ_FLAG, RRF_RT_REG_SZ));
static_assert(matches_macro(RRF_RT_REG_BINARY_FLAG, RRF_RT_REG_BINARY));
static_assert(matches_macro(RRF_RT_REG_DWORD_FLAG, RRF_RT_REG_DWORD));

// ---------------------------------------------------------------------------------------
// Sizes and font weights.
static_assert(ADAPTER_STRING_UNITS == MAX_PATH);
static_assert(NOTIFY_TIP_UNITS == sizeof(NOTIFYICONDATAW::szTip) / sizeof(WCHAR));
static_assert(FW_NORMAL_WEIGHT == FW_NORMAL);
static_assert(FW_SEMIBOLD_WEIGHT == FW_SEMIBOLD);

// ---------------------------------------------------------------------------------------
// Window messages.
static_assert(WM_NULL_MSG == WM_NULL);
static_assert(WM_CREATE_MSG == WM_CREATE);
static_assert(WM_DESTROY_MSG == WM_DESTROY);
static_assert(WM_CLOSE_MSG == WM_CLOSE);
static_assert(WM_QUIT_MSG == WM_QUIT);
static_assert(WM_SETTINGCHANGE_MSG == WM_SETTINGCHANGE);
static_assert(WM_CANCELMODE_MSG == WM_CANCELMODE);
static_assert(WM_MOUSEACTIVATE_MSG == WM_MOUSEACTIVATE);
static_assert(WM_CONTEXTMENU_MSG == WM_CONTEXTMENU);
static_assert(WM_DISPLAYCHANGE_MSG == WM_DISPLAYCHANGE);
static_assert(WM_NCCREATE_MSG == WM_NCCREATE);
static_assert(WM_NCDESTROY_MSG == WM_NCDESTROY);
static_assert(WM_NCHITTEST_MSG == WM_NCHITTEST);
static_assert(WM_COMMAND_MSG == WM_COMMAND);
static_assert(WM_SYSCOMMAND_MSG == WM_SYSCOMMAND);
static_assert(SC_SIZE_COMMAND == SC_SIZE);
static_assert(SC_MOVE_COMMAND == SC_MOVE);
static_assert(WM_TIMER_MSG == WM_TIMER);
static_assert(WM_LBUTTONUP_MSG == WM_LBUTTONUP);
static_assert(WM_RBUTTONUP_MSG == WM_RBUTTONUP);
static_assert(WM_POWERBROADCAST_MSG == WM_POWERBROADCAST);
static_assert(WM_DPICHANGED_MSG == WM_DPICHANGED);
static_assert(WM_USER_MSG == WM_USER);
static_assert(WM_APP_MSG == WM_APP);

// ---------------------------------------------------------------------------------------
// Notification icon.
static_assert(NIN_SELECT_EVENT == NIN_SELECT);
static_assert(NIN_KEYSELECT_EVENT == NIN_KEYSELECT);
static_assert(NOTIFYICON_VERSION_4_VALUE == NOTIFYICON_VERSION_4);
static_assert(NIF_MESSAGE_FLAG == NIF_MESSAGE);
static_assert(NIF_ICON_FLAG == NIF_ICON);
static_assert(NIF_TIP_FLAG == NIF_TIP);
static_assert(NIF_SHOWTIP_FLAG == NIF_SHOWTIP);

// ---------------------------------------------------------------------------------------
// Power broadcast, settings change, hit-testing and activation, ShowWindow.
static_assert(PBT_APMRESUMEAUTOMATIC_EVENT == PBT_APMRESUMEAUTOMATIC);
static_assert(PBT_POWERSETTINGCHANGE_EVENT == PBT_POWERSETTINGCHANGE);
static_assert(SPI_SETWORKAREA_ACTION == SPI_SETWORKAREA);
static_assert(MA_NOACTIVATE_RESULT == MA_NOACTIVATE);
static_assert(HTTRANSPARENT_RESULT == HTTRANSPARENT);
static_assert(SW_HIDE_CMD == SW_HIDE);
static_assert(SW_SHOWNOACTIVATE_CMD == SW_SHOWNOACTIVATE);

// ---------------------------------------------------------------------------------------
// Window styles.
static_assert(WS_POPUP_STYLE == bits(WS_POPUP));
static_assert(WS_EX_TOPMOST_STYLE == bits(WS_EX_TOPMOST));
static_assert(WS_EX_TRANSPARENT_STYLE == bits(WS_EX_TRANSPARENT));
static_assert(WS_EX_TOOLWINDOW_STYLE == bits(WS_EX_TOOLWINDOW));
static_assert(WS_EX_LAYERED_STYLE == bits(WS_EX_LAYERED));
static_assert(WS_EX_NOACTIVATE_STYLE == bits(WS_EX_NOACTIVATE));

// ---------------------------------------------------------------------------------------
// Menus.
static_assert(MF_STRING_FLAG == bits(MF_STRING));
static_assert(MF_GRAYED_FLAG == bits(MF_GRAYED));
static_assert(MF_CHECKED_FLAG == bits(MF_CHECKED));
static_assert(MF_POPUP_FLAG == bits(MF_POPUP));
static_assert(MF_SEPARATOR_FLAG == bits(MF_SEPARATOR));
static_assert(TPM_LEFTALIGN_FLAG == bits(TPM_LEFTALIGN));
static_assert(TPM_RECURSE_FLAG == bits(TPM_RECURSE));
static_assert(TPM_RIGHTBUTTON_FLAG == bits(TPM_RIGHTBUTTON));
static_assert(TPM_RIGHTALIGN_FLAG == bits(TPM_RIGHTALIGN));
static_assert(TPM_BOTTOMALIGN_FLAG == bits(TPM_BOTTOMALIGN));
static_assert(TPM_NONOTIFY_FLAG == bits(TPM_NONOTIFY));
static_assert(TPM_RETURNCMD_FLAG == bits(TPM_RETURNCMD));

// ---------------------------------------------------------------------------------------
// System metrics and language.
static_assert(SM_CXSMICON_INDEX == SM_CXSMICON);
static_assert(SM_MENUDROPALIGNMENT_INDEX == SM_MENUDROPALIGNMENT);
static_assert(SM_XVIRTUALSCREEN_INDEX == SM_XVIRTUALSCREEN && SM_YVIRTUALSCREEN_INDEX == SM_YVIRTUALSCREEN);
static_assert(SM_CXVIRTUALSCREEN_INDEX == SM_CXVIRTUALSCREEN && SM_CYVIRTUALSCREEN_INDEX == SM_CYVIRTUALSCREEN);
static_assert(LANG_JAPANESE_ID == LANG_JAPANESE);

// ---------------------------------------------------------------------------------------
// Adapter-type bits: the word D3DKMT_ADAPTERTYPE.Value holds when only the one flag is set.
template <class SetFlag>
constexpr std::uint32_t adapter_type_word(SetFlag set_flag) {
    D3DKMT_ADAPTERTYPE_FLAGS flags{};
    set_flag(flags);
    return std::bit_cast<std::uint32_t>(flags);
}
static_assert(adapter_type_word([](D3DKMT_ADAPTERTYPE_FLAGS& f) { f.RenderSupported = 1; }) == RENDER_SUPPORTED_BIT);
static_assert(adapter_type_word([](D3DKMT_ADAPTERTYPE_FLAGS& f) { f.SoftwareDevice = 1; }) == SOFTWARE_DEVICE_BIT);
static_assert(adapter_type_word([](D3DKMT_ADAPTERTYPE_FLAGS& f) { f.HybridDiscrete = 1; }) == HYBRID_DISCRETE_BIT);
static_assert(adapter_type_word([](D3DKMT_ADAPTERTYPE_FLAGS& f) { f.HybridIntegrated = 1; }) == HYBRID_INTEGRATED_BIT);
static_assert(adapter_type_word([](D3DKMT_ADAPTERTYPE_FLAGS& f) { f.IndirectDisplayDevice = 1; }) == INDIRECT_DISPLAY_DEVICE_BIT);
static_assert(adapter_type_word([](D3DKMT_ADAPTERTYPE_FLAGS& f) { f.ComputeOnly = 1; }) == COMPUTE_ONLY_BIT);
static_assert(adapter_type_word([](D3DKMT_ADAPTERTYPE_FLAGS& f) { f.Reserved = 1; }) == 1u << 14,
              "the named flags take the low 14 bits");

// ---------------------------------------------------------------------------------------
// POWERBROADCAST_SETTING, which WM_POWERBROADCAST's lParam points to, and its GUID.
static_assert(sizeof(Guid) == sizeof(GUID));
static_assert(offsetof(Guid, data1) == offsetof(GUID, Data1) && offsetof(Guid, data2) == offsetof(GUID, Data2) &&
              offsetof(Guid, data3) == offsetof(GUID, Data3) && offsetof(Guid, data4) == offsetof(GUID, Data4));
static_assert(sizeof(PowerBroadcastSetting) == sizeof(POWERBROADCAST_SETTING));
static_assert(offsetof(PowerBroadcastSetting, power_setting) == offsetof(POWERBROADCAST_SETTING, PowerSetting));
static_assert(offsetof(PowerBroadcastSetting, data_length) == offsetof(POWERBROADCAST_SETTING, DataLength));
static_assert(offsetof(PowerBroadcastSetting, data) == offsetof(POWERBROADCAST_SETTING, Data));
static_assert(sizeof(PowerBroadcastSetting::data) == sizeof(POWERBROADCAST_SETTING::Data));
static_assert(alignof(PowerBroadcastSetting) == alignof(POWERBROADCAST_SETTING));
// GUID_SESSION_DISPLAY_STATUS's bytes cannot be compared here: MinGW-w64 declares the GUIDs
// with DEFINE_GUID as objects that are not constant expressions.

}  // namespace
}  // namespace ondrivel::win32
