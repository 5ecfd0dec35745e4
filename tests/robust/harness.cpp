#include "robust/harness.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include "app/startup.hpp"
#include "platform/constants.hpp"
#include "platform/icon_event.hpp"
#include "tray/tray.hpp"

namespace ondrivel::robust {

namespace {

bool offers(const std::vector<sim::MenuItemSnapshot>& items, std::uint32_t choice) {
    return std::any_of(items.begin(), items.end(), [choice](const sim::MenuItemSnapshot& item) {
        if ((item.flags & MF_POPUP_FLAG) != 0) return offers(item.submenu, choice);
        return !item.separator && !item.grayed && item.id == choice;
    });
}

}  // namespace

int run_on_own_thread(const std::function<int()>& body) {
    int code = -1;
    std::thread thread([&] { code = body(); });
    thread.join();
    return code;
}

void post_icon_event(sim::SimWindows& sim, WindowHandle control, std::uint32_t event, Point anchor) {
    const IconMessage message = encode_icon_event_v4(event, TRAY_ICON_UID, anchor);
    (void)sim.post(control, WM_APP_TRAY, message.wparam, message.lparam);
}

void choose_from_menu(sim::SimWindows& sim, WindowHandle control, std::uint32_t choice) {
    // A menu that never opened leaves no answer behind for the next one.
    sim.user.menu_loop.clear();
    sim.user.menu_choices.clear();
    sim.user.menu_loop.push_back([choice](sim::SimWindows& s) {
        if (choice != 0 && !s.user.popups.empty() && offers(s.user.popups.back().items, choice)) {
            s.user.menu_choices.push_back(choice);
        }
    });
    post_icon_event(sim, control, WM_CONTEXTMENU_MSG);
}

int start_second_instance(const Platform& platform) {
    return run_on_own_thread([&] { return run_program(platform); });
}

void broadcast_taskbar_created(sim::SimWindows& sim, WindowHandle control) {
    const auto it = sim.user.window_messages.find(TASKBAR_CREATED_MESSAGE);
    if (it != sim.user.window_messages.end()) (void)sim.post(control, it->second, 0, 0);
}

}  // namespace ondrivel::robust
