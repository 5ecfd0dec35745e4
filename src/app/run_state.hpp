#pragma once
// The refresh timer and the strip window's visibility, derived from two flags: whether the
// user wants the strip (`visible`) and whether the display of the program's session is on
// (`display_on`).
#include <cstdint>

#include "app/app_state.hpp"

namespace ondrivel {

inline constexpr std::uint32_t REFRESH_PERIOD_MS = 1000;
inline constexpr std::uint32_t REFRESH_TOLERANCE_MS = 100;

// Arms the timer exactly when the strip is wanted and the display is on (restarting the
// reference samples first), kills it otherwise, and shows or hides the strip window.
void apply_run_state(App& app);

// The display-state notification's value: 0 off, 1 on, 2 dimmed (counts as on).
void set_display_on(App& app, std::uint32_t display_state);

}  // namespace ondrivel
