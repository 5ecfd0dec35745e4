// The entry point of ondrivel.exe (GUI subsystem, wide-character entry): the one place that
// puts the real backend and the program together.
#include <cstdlib>

#include "app/startup.hpp"
#include "platform/win32/win32_platform.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // First of all, before anything can load a DLL.
    ondrivel::restrict_dll_search_to_system_folder();
    // Static, not local: the App holder's thread-exit action, should it still find an App,
    // runs after wWinMain returns and reaches the platform; thread-local objects go before
    // static ones.
    static ondrivel::Win32Platform win32;
    return ondrivel::run_program(win32.platform());
}

#if defined(__GLIBCXX__)
// libstdc++'s default terminate handler prints the pending exception's demangled type to
// stderr, which a GUI program does not have, and brings the whole demangler (about 45 KB)
// into the executable. The program throws nothing; should anything call std::terminate,
// it ends the same way, just without the message.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
#endif
