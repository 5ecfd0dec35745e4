#pragma once
// The --probe diagnostic report on standard output.
#include "platform/port.hpp"

namespace ondrivel {

void run_probe(const Platform& platform);

}  // namespace ondrivel
