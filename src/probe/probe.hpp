#pragma once
// The --probe diagnostic report on standard output.
#include "platform/platform.hpp"

namespace ondrivel {

void run_probe(const Platform& platform);

}  // namespace ondrivel
