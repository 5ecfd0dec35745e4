// The entry point of ondrivel.exe (GUI subsystem, wide-character entry).
#include "app/startup.hpp"

#include <cstdlib>

#include "platform/win32/win32_platform.hpp"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Before anything can load a DLL: every later load, the system's own ones on the
    // program's behalf included, looks in the system folder only, never beside the exe or
    // in the working directory. Should it fail, the backend's own loads still name the
    // system folder.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Static, not local: the App holder's thread-exit teardown runs after wWinMain returns
    // and still reaches the platform; thread-local objects go before static ones.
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
