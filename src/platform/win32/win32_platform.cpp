#include "platform/win32/win32_platform.hpp"

namespace ondrivel {

void restrict_dll_search_to_system_folder() { (void)SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

Win32Platform::Win32Platform() : platform_{kernel_, registry_, pdh_, kmt_, gdi_, user_, shell_} {}

}  // namespace ondrivel
