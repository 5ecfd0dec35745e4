#pragma once
// The simulated Windows' windows, messages, timers, menus, monitors and icons.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/types.hpp"
#include "platform/constants.hpp"
#include "platform/handles.hpp"
#include "platform/sim/faults.hpp"
#include "platform/user.hpp"

namespace ondrivel::sim {

class SimWindows;

// User interface.
using IdleStep = std::function<void(SimWindows&)>;

// A registered window class: its procedure and the context handed to it with each message.
struct SimClass {
    WindowProc procedure = nullptr;
    void* context = nullptr;
};

struct SimWindow {
    std::u16string class_name;
    std::u16string title;
    std::uint32_t style = 0;
    std::uint32_t ex_style = 0;
    bool alive = true;
    bool visible = false;
    bool topmost = false;
    Point position;
    Size size;
    // What the screen shows: the pixels handed to update_layered_window, BGRA top-down,
    // screen_size.cx * screen_size.cy * 4 bytes.
    std::vector<std::uint8_t> screen;
    Size screen_size;
    // Calls the sim did not carry out: the last show_window left the visibility other than
    // it asked (made to fail, or the window was gone); destroy_window was asked for and the
    // window still lives.
    bool show_ignored = false;
    bool destroy_refused = false;
};

struct SimTimer {
    WindowHandle window;
    std::uintptr_t id = 0;
    std::uint32_t period_ms = 0;
    std::uint32_t tolerance_ms = 0;
    TimePoint due;
    bool kill_refused = false;  // a kill_timer made to fail left it armed (until it is set again)
};

struct TimerSet {  // one set_coalescable_timer call
    WindowHandle window;
    std::uintptr_t id = 0;
    std::uint32_t period_ms = 0;
    std::uint32_t tolerance_ms = 0;
    bool ok = false;
};

struct LayeredUpdate {  // one update_layered_window call
    WindowHandle window;
    Point position;
    Size size;
    DcHandle source;
    std::optional<Rect> dirty;
    bool ok = false;
};

struct SimMenuItem {
    std::uint32_t flags = 0;
    std::uintptr_t id = 0;
    std::u16string text;
    std::uintptr_t submenu = 0;
    bool checked = false;
    bool radio = false;
};
struct SimMenu {
    std::vector<SimMenuItem> items;
    std::uintptr_t parent = 0;  // the menu it is attached to as a submenu
};

struct MenuItemSnapshot {
    std::uint32_t flags = 0;
    std::uintptr_t id = 0;
    std::string text;  // UTF-8
    bool checked = false;
    bool radio = false;
    bool separator = false;
    bool grayed = false;
    std::vector<MenuItemSnapshot> submenu;
};

struct PopupRecord {  // one track_popup_menu call
    std::vector<MenuItemSnapshot> items;
    std::uint32_t flags = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    WindowHandle owner;
    WindowHandle foreground;  // the foreground window when the menu opened
    std::uint32_t result = 0;
};

struct SimIcon {
    Size mask_size;
    Size color_size;
    std::vector<std::uint8_t> mask_bits;     // the mask bitmap's bytes
    std::vector<std::uint8_t> color_pixels;  // the colour bitmap's bytes (BGRA when a DIB)
};

struct MonitorState {
    Rect work_area{0, 0, 1280, 760};
    std::uint32_t dpi = 96;
};

// When the system first tells a window registered for the session's display status about it.
// The documentation promises the current value right after the registration and leaves open
// whether it arrives before the registration call returns.
enum class DisplayStateAtRegistration : std::uint8_t {
    None,        // only changes are reported
    SentInside,  // sent from inside the registration call
    SentAfter,   // sent once the program next retrieves messages
};

// What a modal loop of the system does when it meets the quit message. Modal loops post it
// again by convention, so that the loop further out ends too; the convention is not every
// loop's (Wine's move and size loop takes it and ends).
enum class ModalLoopQuit : std::uint8_t {
    Reposted,
    Swallowed,
};

// TrackPopupMenu while a menu is already shown, without TPM_RECURSE: Windows shows no second
// menu (the call fails at once); Wine shows it, nested in the first.
enum class NestedMenu : std::uint8_t {
    Refused,
    Shown,
};

struct UserState {
    // Scripted.
    Point cursor{};  // where get_cursor_position finds the mouse
    // The display of the program's session now (0 off, 1 on, 2 dimmed): locally the console's;
    // under Remote Desktop the remote user's, whatever the console's monitor does.
    std::uint32_t display_state = 1;
    DisplayStateAtRegistration display_state_at_registration = DisplayStateAtRegistration::None;
    std::deque<IdleStep> idle_script;        // run one by one while get_message has nothing to deliver
    std::deque<std::uint32_t> menu_choices;  // track_popup_menu's answers, one per call; 0 when empty
    std::deque<IdleStep> menu_loop;          // one per track_popup_menu call: runs while the menu is open
    // Called when a dispatch_message that is not inside another one returns, the message
    // handled (also when the call was made to fail and delivered nothing).
    std::function<void(const Message&)> after_dispatch;
    bool send_create = true;  // create_window sends WM_CREATE
    // The move and size loop that DefWindowProc runs for WM_SYSCOMMAND SC_MOVE or SC_SIZE on
    // a visible window: it dispatches messages until a WM_LBUTTONUP (the user lets go of the
    // mouse; taken, not dispatched), the quit message, or an empty script.
    ModalLoopQuit move_loop_quit = ModalLoopQuit::Reposted;
    NestedMenu nested_menu = NestedMenu::Refused;
    MonitorState monitor;
    // The program runs at a higher integrity level than other programs of the session (started
    // from an administrator prompt); see SimWindows::post_from_lower_integrity.
    bool elevated = false;
    std::uint32_t system_dpi = 96;  // get_system_metrics scales by it
    // One 1280 x 800 monitor (its work area is `monitor`'s), the virtual screen.
    std::map<std::int32_t, std::int32_t> metrics{{SM_CXSMICON_INDEX, 16},         {50, 16},
                                                 {SM_MENUDROPALIGNMENT_INDEX, 0}, {SM_XVIRTUALSCREEN_INDEX, 0},
                                                 {SM_YVIRTUALSCREEN_INDEX, 0},    {SM_CXVIRTUALSCREEN_INDEX, 1280},
                                                 {SM_CYVIRTUALSCREEN_INDEX, 800}};
    std::set<std::int32_t> dpi_scaled_metrics{SM_CXSMICON_INDEX, 50};  // values at 96 DPI, scaled by MulDiv
    // Recorded.
    bool dpi_awareness_set = false;
    std::map<std::u16string, SimClass, NoCaseLess> classes;
    std::map<std::u16string, std::uint32_t, NoCaseLess> window_messages;
    std::map<std::uintptr_t, SimWindow> windows;  // destroyed ones stay, not alive
    std::deque<Message> queue;
    std::optional<std::int32_t> quit_code;  // posted by post_quit_message, not yet retrieved
    std::vector<SimTimer> timers;           // armed timers
    std::vector<TimerSet> timer_sets;
    std::vector<LayeredUpdate> layered_updates;
    std::vector<PopupRecord> popups;  // menus shown
    std::uint32_t menus_open = 0;     // track_popup_menu calls under way
    std::uint32_t move_loops = 0;     // move and size loops entered
    std::vector<WindowHandle> foreground_calls;
    WindowHandle foreground;
    std::vector<WindowHandle> topmost_calls;
    std::map<std::uintptr_t, SimMenu> menus;
    std::map<std::uintptr_t, WindowHandle> power_notifications;
    std::map<std::uintptr_t, std::set<std::uint32_t>> filter_allowed;  // per window: messages let through
    std::map<std::uintptr_t, SimIcon> icons;
    std::uint32_t idle_exhausted = 0;     // times get_message returned -1 for want of script
    std::deque<IdleStep> incoming_sends;  // messages sent from elsewhere, delivered by the next get_message
};

}  // namespace ondrivel::sim
