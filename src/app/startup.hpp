#pragma once
// The program's entry: arguments, single instance, windows, the App, the message loop.
#include <cstdint>
#include <string_view>

#include "app/app_state.hpp"
#include "platform/platform.hpp"

namespace ondrivel {

inline constexpr std::string_view PROBE_ARGUMENT = "--probe";
inline constexpr std::u16string_view INSTANCE_MUTEX_NAME = u"Local\\KESTRO.Ondrivel.Instance";
inline constexpr std::u16string_view CONTROL_CLASS = u"KESTRO.Ondrivel.Control";
inline constexpr std::u16string_view OVERLAY_CLASS = u"KESTRO.Ondrivel.Overlay";  // the strip window's
inline constexpr std::u16string_view WINDOW_TITLE = u"KESTRO Ondrivel";
inline constexpr std::u16string_view TASKBAR_CREATED_MESSAGE = u"TaskbarCreated";

// A start that finds the instance's mutex made by someone else and no control window waits
// this long for one of the two: the window (an instance that is starting makes it a few steps
// after the mutex) or the mutex's ownership (an instance that is ending gives it up right
// after its windows go). After that the owner, if any, is no running instance, and the start
// runs on its own; from then on its window answers every later start.
inline constexpr std::uint32_t INSTANCE_WAIT_LIMIT_MS = 5000;
// The wait goes in slices of this, with a look for the window after each.
inline constexpr std::uint32_t INSTANCE_WAIT_SLICE_MS = 50;

// The App's parts in start-up order (the samplers: adapters, engine sampler, CPU sampler;
// the memory DC, the corner; the first readings: memory) with the initial values.
[[nodiscard]] App build_app(const Platform& platform, WindowHandle control_window, WindowHandle strip_window);
// The first showing: the strip laid out and drawn, the icon added for its DPI, the run
// state applied (timer armed, strip shown without activation).
void show_first(App& app);

// The whole program on a platform; returns the process exit code: 0 on every path but a
// probe report lost on its way out (see run_probe).
// Runs on the calling thread, which becomes the program's main thread: the App lives in
// that thread's holder, and an App left there when the loop ends is torn down before this
// returns. The windows' context lives in this call: the control window, which the system
// destroys with the process, gets no message from this thread after it returns.
[[nodiscard]] int run_program(const Platform& platform);

}  // namespace ondrivel
