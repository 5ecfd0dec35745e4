#include "tray/tray.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/text.hpp"
#include "platform/constants.hpp"
#include "platform/icon_event.hpp"
#include "tray/bars.hpp"

namespace ondrivel {

namespace {

constexpr std::int32_t MIN_ICON_SIZE = 16;
constexpr std::uint32_t ADD_FLAGS = NIF_MESSAGE_FLAG | NIF_ICON_FLAG | NIF_TIP_FLAG | NIF_SHOWTIP_FLAG;
static_assert(ADD_FLAGS == 0x87);
// With version 4 the shell shows the standard tooltip only for NIF_SHOWTIP, and whether a
// modify without it keeps the tooltip is not said: each modify sends the tooltip again.
constexpr std::uint32_t MODIFY_FLAGS = NIF_ICON_FLAG | NIF_TIP_FLAG | NIF_SHOWTIP_FLAG;
static_assert(MODIFY_FLAGS == 0x86);

// The program's one icon, as the shell knows it: its window and TRAY_ICON_UID.
NotifyIconRecord identity_record(WindowHandle window) {
    NotifyIconRecord record;
    record.window = window;
    record.uid = TRAY_ICON_UID;
    return record;
}

// The icon's identity with its image and tooltip, in the language of the moment.
NotifyIconRecord image_record(const Platform& platform, const TrayIcon& tray, std::uint32_t flags) {
    NotifyIconRecord record = identity_record(tray.hwnd);
    record.flags = flags;
    record.icon = tray.icon.get();
    fill_tooltip(to_utf16(tooltip_text(ui_language(platform.kernel))), record.tip);
    return record;
}

}  // namespace

UiLanguage ui_language(Kernel& kernel) {
    const std::uint16_t primary = kernel.user_default_ui_language() & 0x3FF;
    return primary == LANG_JAPANESE_ID ? UiLanguage::Japanese : UiLanguage::English;
}

std::string_view tooltip_text(UiLanguage language) {
    if (language == UiLanguage::Japanese) return "KESTRO Ondrivel\nクリックで表示・非表示、右クリックでメニュー";
    return "KESTRO Ondrivel\nClick to show or hide, right-click for the menu";
}

void fill_tooltip(std::u16string_view text, std::array<char16_t, NOTIFY_TIP_UNITS>& tip) {
    tip.fill(u'\0');
    const std::size_t units = std::min(text.size(), NOTIFY_TIP_UNITS - 1);
    std::copy_n(text.begin(), units, tip.begin());
}

void make_tray_icon(const Platform& platform, TrayIcon& tray, std::uint32_t dpi) {
    if (tray.icon && tray.icon_dpi == dpi) return;
    Gdi& gdi = platform.gdi;
    User& user = platform.user;

    const std::int32_t metric = user.get_system_metrics_for_dpi(SM_CXSMICON_INDEX, dpi);
    const std::int32_t side = std::max(metric, MIN_ICON_SIZE);
    const auto size = static_cast<std::uint32_t>(side);

    const DibSection color = gdi.create_dib_section(DcHandle{}, side, side);
    if (!color.bitmap) return;
    UniqueBitmap color_bitmap(gdi, color.bitmap);

    // Painted apart and copied in whole, so the DIB never holds a half-drawn image.
    const std::size_t bytes = static_cast<std::size_t>(size) * size * 4;
    std::vector<std::uint8_t> image(bytes, 0);
    paint_bars(size, image);
    if (color.pixels != nullptr) std::memcpy(color.pixels, image.data(), bytes);
    // Transparent where the image is, for whoever draws the icon without its alpha.
    const std::vector<std::uint8_t> mask_bits = and_mask_from_alpha(size, image);
    image = {};
    UniqueBitmap mask_bitmap(gdi, gdi.create_monochrome_bitmap(side, side, mask_bits));

    const IconHandle icon = user.create_icon_indirect(mask_bitmap.get(), color_bitmap.get());
    mask_bitmap.reset();
    color_bitmap.reset();
    if (!icon) return;
    // The old image goes only now that its replacement exists.
    tray.icon.reset(user, icon);
    tray.icon_dpi = dpi;
}

void add_tray_icon(const Platform& platform, TrayIcon& tray, std::uint32_t dpi) {
    make_tray_icon(platform, tray, dpi);

    NotifyIconRecord record = image_record(platform, tray, ADD_FLAGS);
    record.callback_message = tray.callback_message;

    tray.added = platform.shell.notify_icon(NotifyAction::Add, record);
    tray.add_sent = true;
    if (!tray.added) {
        // Anyone may broadcast "TaskbarCreated" while our icon is still shown, and an earlier
        // add that failed may have landed late; the add then fails as a duplicate. If a modify
        // succeeds the icon is there and stays ours to remove.
        tray.added = platform.shell.notify_icon(NotifyAction::Modify, record);
    }
    tray.version_4 = false;
    if (!tray.added) {
        if (tray.refused_adds < ICON_RETRY_SECONDS.size()) ++tray.refused_adds;
        return;
    }
    tray.refused_adds = 0;
    record.version = NOTIFYICON_VERSION_4_VALUE;
    // A shell that refuses goes on sending the old format, which the control window reads too.
    tray.version_4 = platform.shell.notify_icon(NotifyAction::SetVersion, record);
}

std::optional<std::uint32_t> icon_retry_delay_ms(const TrayIcon& tray) {
    if (tray.added || tray.refused_adds == 0) return std::nullopt;
    const std::size_t step = std::min<std::size_t>(tray.refused_adds, ICON_RETRY_SECONDS.size()) - 1;
    return ICON_RETRY_SECONDS[step] * 1000;
}

IconEvent decode_icon_event(bool version_4, std::uintptr_t wparam, std::intptr_t lparam) {
    const std::uint32_t event = icon_event_code(lparam);
    if (!version_4) {
        if (event == WM_LBUTTONUP_MSG) return IconEvent{IconAction::Toggle, std::nullopt};
        if (event == WM_RBUTTONUP_MSG) return IconEvent{IconAction::Menu, std::nullopt};
        return {};
    }
    if (event == NIN_SELECT_EVENT || event == NIN_KEYSELECT_EVENT) return IconEvent{IconAction::Toggle, std::nullopt};
    if (event == WM_CONTEXTMENU_MSG) return IconEvent{IconAction::Menu, icon_event_anchor(wparam)};
    return {};
}

void refresh_tray_icon(const Platform& platform, TrayIcon& tray, std::uint32_t dpi) {
    if (!tray.added || dpi == tray.icon_dpi) return;
    make_tray_icon(platform, tray, dpi);
    (void)platform.shell.notify_icon(NotifyAction::Modify, image_record(platform, tray, MODIFY_FLAGS));
}

void return_focus_to_notification_area(const Platform& platform, WindowHandle window) {
    (void)platform.shell.notify_icon(NotifyAction::SetFocus, identity_record(window));
}

void remove_tray_icon(const Platform& platform, TrayIcon& tray) {
    if (!tray.added && !tray.add_sent) return;
    // Fails harmlessly when the shell never showed it.
    (void)platform.shell.notify_icon(NotifyAction::Delete, identity_record(tray.hwnd));
    tray.added = false;
    tray.add_sent = false;
}

}  // namespace ondrivel
