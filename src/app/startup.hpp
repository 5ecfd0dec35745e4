#pragma once
// The program's entry: arguments, single instance, windows, the App, the message loop.
#include <cstdint>

#include "platform/port.hpp"

namespace ondrivel {

// The whole program on a platform; returns the process exit code (0 on every path).
[[nodiscard]] int run_program(const Platform& platform);

}  // namespace ondrivel
