#pragma once
// The real Windows behind the port: one implementation of each area, bundled as the
// Platform the program runs on. Make one at start-up and keep it for the life of the
// process (the entry point, src/main, holds it in a function-local static, so that it
// outlives the per-thread App holder, whose thread-exit teardown still calls the platform).
#include "platform/platform.hpp"
#include "platform/win32/areas.hpp"

namespace ondrivel {

// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32), the entry point's first call: every
// later DLL load, the system's own ones on the program's behalf included, looks in the system
// folder only, never beside the exe or in the working directory. Should it fail, the
// backend's own loads still name the system folder.
void restrict_dll_search_to_system_folder();

class Win32Platform {
public:
    Win32Platform();
    Win32Platform(const Win32Platform&) = delete;
    Win32Platform& operator=(const Win32Platform&) = delete;

    [[nodiscard]] const Platform& platform() const { return platform_; }

private:
    win32::Win32Kernel kernel_;
    win32::Win32Registry registry_;
    win32::Win32Pdh pdh_;
    win32::Win32Kmt kmt_;
    win32::Win32Gdi gdi_;
    win32::Win32User user_;
    win32::Win32Shell shell_;
    Platform platform_;
};

}  // namespace ondrivel
