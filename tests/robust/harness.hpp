#pragma once
// Whole-program runs on the simulated Windows, watched: after every dispatched message the
// application's invariants are checked, and at the end of a run nothing may be left behind.
//
// The program runs on a thread of its own (its App holder belongs to that thread) against a
// Platform whose user-interface and shell areas pass through a watcher; every other area is
// the sim itself. The watcher changes no result; it only looks.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/shell.hpp"
#include "platform/user.hpp"
#include "platform/sim/sim.hpp"

namespace ondrivel::robust {

// The LUIDs (low parts) of the two adapters of the machine.
inline constexpr std::uint32_t DISCRETE_LUID = 0xA1;
inline constexpr std::uint32_t INTEGRATED_LUID = 0xB2;

// A machine as the program meets it: a discrete adapter (6 nodes, a dedicated and an aperture
// segment, 8 GiB) and an integrated one (3 nodes, 128 MiB, so it shows no memory), engine
// counters for both whose running times grow with every collection, the processor counter,
// growing system times, 32 GiB of memory and a stored corner.
void set_up_machine(sim::SimWindows& sim);

// The engine counter instances of the machine for collection number `collection`.
void engine_instances(std::uint64_t collection, std::vector<sim::RawInstance>& out);

class Watch;

// The user-interface area seen through the watch: each call goes to the sim unchanged; after
// every dispatched message the invariants are checked, and calls that the sim did not carry
// out (a failed ShowWindow, KillTimer or DestroyWindow) are remembered.
class WatchedUser final : public User {
public:
    WatchedUser(sim::SimWindows& sim, Watch& watch) : sim_(sim), watch_(watch) {}

    bool set_dpi_awareness_per_monitor_v2() override;
    bool register_class(std::u16string_view class_name, WindowProc procedure, void* context) override;
    std::uint32_t register_window_message(std::u16string_view name) override;
    WindowHandle create_window(std::uint32_t ex_style, std::u16string_view class_name, std::u16string_view title,
                               std::uint32_t style) override;
    bool destroy_window(WindowHandle window) override;
    WindowHandle find_window(std::u16string_view class_name) override;
    bool show_window(WindowHandle window, std::int32_t command) override;
    bool post_message(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
    bool allow_message_from_lower_integrity(WindowHandle window, std::uint32_t message) override;
    std::intptr_t default_window_proc(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                      std::intptr_t lparam) override;
    std::int32_t get_message(Message& out) override;
    void translate_message(const Message& message) override;
    std::intptr_t dispatch_message(const Message& message) override;
    void post_quit_message(std::int32_t exit_code) override;
    bool set_coalescable_timer(WindowHandle window, std::uintptr_t id, std::uint32_t period_ms,
                               std::uint32_t tolerance_ms) override;
    bool kill_timer(WindowHandle window, std::uintptr_t id) override;
    PowerNotifyHandle register_display_state_notification(WindowHandle window) override;
    bool unregister_power_notification(PowerNotifyHandle notification) override;
    bool in_send_message() override;
    std::optional<Point> cursor_position() override;
    MenuHandle create_popup_menu() override;
    bool append_menu(MenuHandle menu, std::uint32_t flags, std::uintptr_t id, std::u16string_view text) override;
    bool append_submenu(MenuHandle menu, std::uint32_t flags, MenuHandle submenu, std::u16string_view text) override;
    bool check_menu_radio_item(MenuHandle menu, std::uint32_t first, std::uint32_t last, std::uint32_t check) override;
    bool set_foreground_window(WindowHandle window) override;
    std::int32_t get_system_metrics(std::int32_t index) override;
    std::int32_t get_system_metrics_for_dpi(std::int32_t index, std::uint32_t dpi) override;
    std::uint32_t track_popup_menu(MenuHandle menu, std::uint32_t flags, std::int32_t x, std::int32_t y,
                                   WindowHandle owner) override;
    bool destroy_menu(MenuHandle menu) override;
    MonitorHandle primary_monitor() override;
    std::optional<Rect> monitor_work_area(MonitorHandle monitor) override;
    std::optional<std::uint32_t> monitor_effective_dpi(MonitorHandle monitor) override;
    bool set_topmost(WindowHandle window) override;
    bool update_layered_window(WindowHandle window, Point position, Size size, DcHandle source,
                               std::optional<Rect> dirty) override;
    IconHandle create_icon_indirect(BitmapHandle mask, BitmapHandle color) override;
    bool destroy_icon(IconHandle icon) override;

private:
    sim::SimWindows& sim_;
    Watch& watch_;
    int depth_ = 0;  // dispatches in progress (a handler may run a nested loop)
};

// The notification area seen through the watch.
class WatchedShell final : public Shell {
public:
    WatchedShell(sim::SimWindows& sim, Watch& watch) : sim_(sim), watch_(watch) {}
    bool notify_icon(NotifyAction action, const NotifyIconRecord& record) override;

private:
    sim::SimWindows& sim_;
    Watch& watch_;
};

// The invariants between two messages, as the program's state and the sim's state must agree:
// - readings.gpu has one entry per adapter;
// - timer_running exactly while the refresh timer is armed;
// - the notification icon is present exactly while tray.added, except from a shell restart
//   until the icon is added again;
// - the strip window is visible exactly while `visible`;
// - while the control window lives the App is in the holder, free between messages.
// A call the sim did not carry out is the one excuse: after a ShowWindow that changed
// nothing the strip keeps its old visibility, and after a KillTimer that failed the timer
// stays armed (on Windows KillTimer fails only for a timer that is not there, so the program
// rightly counts it as gone).
class Watch {
public:
    explicit Watch(sim::SimWindows& sim);
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    [[nodiscard]] const Platform& platform() const { return platform_; }
    [[nodiscard]] sim::SimWindows& sim() { return sim_; }

    // Checks every invariant now; call on the program's thread with the holder free.
    void check(std::string_view after);
    // The shell lost its icons; the program learns of it from "TaskbarCreated".
    void shell_restarted() { icon_lost = true; }

    // Invariants broken so far (the first few, with what preceded each), and how many.
    std::vector<std::string> violations;
    std::size_t violation_count = 0;
    void violation(std::string text);

    // What the watch learnt of the program.
    WindowHandle control;
    WindowHandle overlay;
    bool loop_entered = false;  // the message loop ran (start-up got past its windows)
    std::size_t messages = 0;   // dispatched at top level
    std::size_t ticks = 0;      // refresh timer messages among them
    // Calls the sim did not carry out.
    bool show_had_no_effect = false;     // the last ShowWindow on the strip
    bool kill_had_no_effect = false;     // the last KillTimer of the refresh timer
    bool strip_destroy_refused = false;  // DestroyWindow on the strip
    bool icon_delete_refused = false;    // NIM_DELETE
    bool icon_lost = false;              // between a shell restart and the icon's return

private:
    friend class WatchedUser;
    friend class WatchedShell;

    [[nodiscard]] bool timer_armed() const;
    [[nodiscard]] bool icon_present() const;
    [[nodiscard]] bool strip_visible() const;

    sim::SimWindows& sim_;
    WatchedUser user_;
    WatchedShell shell_;
    Platform platform_;
};

// Handles whose release the program asked for and the system refused (the release failed, or
// a GDI object could not be deleted while still selected): those are the system's to lose,
// not leaks of the program. Read from the sim's call log, which it then clears so that a
// long run keeps little memory.
class ReleaseLedger {
public:
    void absorb(sim::SimWindows& sim);
    [[nodiscard]] bool refused(const sim::SimWindows& sim, std::uintptr_t handle) const;

private:
    std::set<std::uintptr_t> attempted_;
};

// Runs `body` on a thread of its own and waits for it.
int run_on_own_thread(const std::function<int()>& body);

// After the program's thread has ended: does what the process exit would (destroys the
// control window, which the App never owns; closes the instance mutex if start-up ended
// before the message loop, as it leaves it on purpose) and lists everything left behind:
// live handles the program never asked to release, the sim's misuse reports, icons in the
// notification area, armed timers and a strip window that still lives.
[[nodiscard]] std::vector<std::string> end_of_run_problems(sim::SimWindows& sim, Watch& watch, ReleaseLedger& ledger);

// The version-4 notification-icon message the shell would send for `event` at `anchor`.
void post_icon_event(sim::SimWindows& sim, WindowHandle control, std::uint32_t event, Point anchor = {1200, 740});

// Right-clicks the icon and picks `choice` in the menu if it is an enabled item of it (0
// dismisses the menu).
void choose_from_menu(sim::SimWindows& sim, WindowHandle control, std::uint32_t choice);

// Starts a second instance on its own thread; answers its exit code.
int start_second_instance(const Platform& platform);

// "TaskbarCreated" as the shell broadcasts it after a restart (nothing when the program
// never registered the name: then it cannot recognise the message anyway).
void broadcast_taskbar_created(sim::SimWindows& sim, WindowHandle control);

}  // namespace ondrivel::robust
