#pragma once
// The program's invariants, checked after every message it dispatches on the simulated
// Windows (the sim's after-dispatch hook) and whenever a test asks.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/sim/sim.hpp"

namespace ondrivel::robust {

// The invariants between two messages, as the program's state and the sim's state must agree:
// - readings.gpu has one entry per adapter;
// - timer_running exactly while the refresh timer is armed;
// - the notification icon is present exactly while tray.added, except from a shell restart
//   until the icon is back;
// - the strip window is visible exactly while `visible`;
// - while the control window lives the App is in the holder, free between messages.
// A call the sim did not carry out is the one excuse, as the sim records it: after a
// ShowWindow that changed nothing the strip keeps its old visibility, and after a KillTimer
// that failed the timer stays armed (on Windows KillTimer fails only for a timer that is not
// there, so the program rightly counts it as gone); a strip whose DestroyWindow and an icon
// whose NIM_DELETE was refused stay.
//
// The program runs on a thread of its own (its App holder belongs to that thread) against
// the sim's own platform(); the watch changes no result, it only looks.
class Watch {
public:
    explicit Watch(sim::SimWindows& sim);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    [[nodiscard]] const Platform& platform() const { return sim_.platform(); }
    [[nodiscard]] sim::SimWindows& sim() { return sim_; }

    // The program's windows, as it created them (none before it did).
    [[nodiscard]] WindowHandle control() const;
    [[nodiscard]] WindowHandle strip_window() const;

    // Checks every invariant now; call on the program's thread with the holder free.
    void check(std::string_view after);
    // The shell lost its icons; the program learns of it from "TaskbarCreated".
    void shell_restarted() { icon_lost_ = true; }

    // Invariants broken so far (the first few, with what preceded each), and how many.
    std::vector<std::string> violations;
    std::size_t violation_count = 0;
    void violation(std::string text);

    // What the watch learnt of the program.
    std::size_t messages = 0;  // dispatched at top level
    std::size_t ticks = 0;     // refresh timer messages among them
    // The message loop ran (start-up got past its windows): a message was dispatched, or
    // get_message was called since the log was last cleared.
    [[nodiscard]] bool loop_entered() const;

    // What the sim did not carry out, and the program's calls that it records.
    [[nodiscard]] bool strip_destroy_refused() const;
    [[nodiscard]] bool icon_delete_refused() const;

private:
    void after_dispatch(const Message& message);
    [[nodiscard]] const sim::SimTimer* refresh_timer() const;
    [[nodiscard]] bool icon_present() const;
    [[nodiscard]] bool strip_visible() const;
    [[nodiscard]] WindowHandle last_of_class(std::u16string_view class_name) const;

    sim::SimWindows& sim_;
    bool dispatched_ = false;
    bool icon_lost_ = false;  // from a shell restart until the icon is back
};

}  // namespace ondrivel::robust
