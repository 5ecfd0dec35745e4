#pragma once
// What the handlers do to the App, in terms of the subsystems: lay out and draw the strip,
// add the notification icon. All of them run with the App in exclusive use (under with_app).
// The samplers are driven through their bundle (engines/readings.hpp) on app.samplers.
#include "app/app_state.hpp"

namespace ondrivel {

// Lays out, places and fully draws the strip, keeps the DPI it found, refreshes the icon
// image for that DPI and keeps the strip on top.
void relayout(App& app);
// Redraws the changed cells with the current layout.
void redraw(App& app);
// Adds the notification icon for the App's DPI, then plans the next try: while the shell has
// not taken it, the icon retry timer is armed with the backoff's next interval; once it has,
// the timer goes.
void add_icon(App& app);
// The icon retry timer's tick: adds the icon again unless it is there.
void retry_icon(App& app);

}  // namespace ondrivel
