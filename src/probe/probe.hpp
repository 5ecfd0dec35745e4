#pragma once
// The --probe diagnostic report on standard output.
#include "platform/platform.hpp"

namespace ondrivel {

// The exit code when the report was lost: the process has a standard output and a write to
// it failed (a full disk, a closed pipe). Without any standard output there is nothing to
// lose, and the probe ends with 0 as after a complete report.
inline constexpr int PROBE_REPORT_LOST_EXIT_CODE = 1;

// The whole report; returns the process's exit code, 0 or PROBE_REPORT_LOST_EXIT_CODE.
[[nodiscard]] int run_probe(const Platform& platform);

}  // namespace ondrivel
