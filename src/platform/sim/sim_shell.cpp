// Simulated notification area: icons keyed by (window, uid) as Shell_NotifyIconW keeps them.
#include <algorithm>

#include "platform/icon_event.hpp"
#include "platform/sim/sim_internal.hpp"

namespace ondrivel::sim {

namespace {
constexpr std::uint32_t NIN_VERSION_MAX = 4;

void apply(ShellIcon& icon, const NotifyIconRecord& record, bool keeps_showtip) {
    icon.flags = record.flags;
    const bool showtip = (record.flags & NIF_SHOWTIP_FLAG) != 0;
    icon.show_tip = showtip || (keeps_showtip && icon.show_tip);
    if ((record.flags & NIF_MESSAGE_FLAG) != 0) icon.callback_message = record.callback_message;
    if ((record.flags & NIF_ICON_FLAG) != 0) icon.icon = record.icon;
    if ((record.flags & NIF_TIP_FLAG) != 0) {
        icon.tip = record.tip;
        const auto end = std::find(record.tip.begin(), record.tip.end(), u'\0');
        icon.tip_text = to_utf8(std::u16string_view(record.tip.data(), static_cast<std::size_t>(end - record.tip.begin())));
    }
}
}  // namespace

const ShellIcon* ShellState::find(WindowHandle window, std::uint32_t uid) const {
    const auto it =
        std::find_if(icons.begin(), icons.end(), [&](const ShellIcon& icon) { return icon.window == window && icon.uid == uid; });
    return it == icons.end() ? nullptr : &*it;
}

bool SimWindows::notify_icon(NotifyAction action, const NotifyIconRecord& record) {
    const bool injected =
        enter(Op::ShellNotifyIcon, SIM_ARGS(static_cast<std::uint32_t>(action), record.window, record.uid, record.flags));
    shell.calls.push_back(NotifyCall{action, record, false});
    const auto same_icon = [&](const ShellIcon& icon) { return icon.window == record.window && icon.uid == record.uid; };
    const auto it = std::find_if(shell.icons.begin(), shell.icons.end(), same_icon);
    if (injected) {
        if (action == NotifyAction::Delete && it != shell.icons.end()) it->delete_refused = true;
        return false;
    }
    bool ok = false;
    switch (action) {
        case NotifyAction::Add:
            if (shell.refused_adds > 0) {
                if (shell.refused_adds != ShellState::REFUSES_FOREVER) --shell.refused_adds;
                if (shell.refused_adds_land) {
                    ShellIcon icon;
                    icon.window = record.window;
                    icon.uid = record.uid;
                    apply(icon, record, false);
                    shell.landing.push_back(std::move(icon));
                }
                break;
            }
            if (it == shell.icons.end()) {
                ShellIcon icon;
                icon.window = record.window;
                icon.uid = record.uid;
                apply(icon, record, false);
                shell.icons.push_back(std::move(icon));
                ok = true;
            }
            break;
        case NotifyAction::Modify:
            if (it != shell.icons.end()) {
                apply(*it, record, shell.modify_keeps_showtip);
                ok = true;
            }
            break;
        case NotifyAction::Delete:
            // An add still landing is carried out first, then deleted with the rest.
            ok = std::erase_if(shell.landing, same_icon) > 0;
            if (it != shell.icons.end()) {
                shell.icons.erase(it);
                ok = true;
            }
            break;
        case NotifyAction::SetFocus:
            ok = it != shell.icons.end();
            break;
        case NotifyAction::SetVersion:
            if (it != shell.icons.end() && record.version <= NIN_VERSION_MAX &&
                (shell.accepts_version_4 || record.version < NOTIFYICON_VERSION_4_VALUE)) {
                it->version = record.version;
                ok = true;
            }
            break;
    }
    shell.calls.back().ok = ok;
    return ok;
}

bool SimWindows::post_icon_event(std::uint32_t event, Point at) {
    const auto it = std::find_if(shell.icons.begin(), shell.icons.end(), [](const ShellIcon& icon) {
        return (icon.flags & NIF_MESSAGE_FLAG) != 0 || icon.callback_message != 0;
    });
    if (it == shell.icons.end()) return false;
    if (it->version >= NOTIFYICON_VERSION_4_VALUE) {
        const IconMessage message = encode_icon_event_v4(event, it->uid, at);
        return post(it->window, it->callback_message, message.wparam, message.lparam);
    }
    user.cursor = at;
    const IconMessage message = encode_icon_event_old(event, it->uid);
    return post(it->window, it->callback_message, message.wparam, message.lparam);
}

void SimWindows::shell_restart() {
    shell.icons.clear();
    shell.landing.clear();
}

void SimWindows::land_refused_adds() {
    for (ShellIcon& icon : shell.landing) {
        if (shell.find(icon.window, icon.uid) == nullptr) shell.icons.push_back(std::move(icon));
    }
    shell.landing.clear();
}

}  // namespace ondrivel::sim
