#pragma once
// The --probe diagnostic report on standard output.
#include <cstdint>
#include <optional>

#include "platform/platform.hpp"

namespace ondrivel {

// The exit code when the report was lost: the process has a standard output and a write to
// it failed (a full disk, a closed pipe). Without any standard output there is nothing to
// lose, and the probe ends with 0 as after a complete report.
inline constexpr int PROBE_REPORT_LOST_EXIT_CODE = 1;

// What a read cost, as the report prints it: whole microseconds between two thread cycle
// counts at an assumed 3 GHz (the real clock rate is not measured), the difference taken
// modulo 2^64 and the remainder dropped; absent when either count could not be read.
[[nodiscard]] std::optional<std::uint64_t> cycles_to_microseconds(std::optional<std::uint64_t> from,
                                                                  std::optional<std::uint64_t> to);

// The whole report; returns the process's exit code, 0 or PROBE_REPORT_LOST_EXIT_CODE.
[[nodiscard]] int run_probe(const Platform& platform);

}  // namespace ondrivel
