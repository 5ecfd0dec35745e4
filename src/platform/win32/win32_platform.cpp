#include "platform/win32/win32_platform.hpp"

namespace ondrivel {

Win32Platform::Win32Platform() : platform_{kernel_, registry_, pdh_, kmt_, gdi_, user_, shell_} {}

}  // namespace ondrivel
