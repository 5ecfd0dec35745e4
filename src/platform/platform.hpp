#pragma once
// The port to the operating system: one narrow interface per area, grouped as Windows
// groups its libraries. Operations carry the program's own plain types; results are values
// or status codes, never exceptions. Two backends implement it: win32 (the real program)
// and sim (a simulated Windows for tests).
//
// Rules every backend keeps:
// - A failed call leaves its output parameters untouched (one exception, as Windows has it:
//   Registry::get_value's size on ERROR_MORE_DATA is the size needed).
// - Every operation is called on the main thread only.
// - Window procedures may re-enter: create_window, destroy_window, show_window, set_topmost,
//   track_popup_menu and default_window_proc can call the program's window procedures
//   before they return.
//
// Each area has its header (kernel.hpp, registry.hpp, pdh.hpp, kmt.hpp, gdi.hpp, user.hpp,
// shell.hpp); this one bundles them.
#include "platform/gdi.hpp"
#include "platform/kernel.hpp"
#include "platform/kmt.hpp"
#include "platform/pdh.hpp"
#include "platform/registry.hpp"
#include "platform/shell.hpp"
#include "platform/user.hpp"

namespace ondrivel {

// One of each area. The App holds a reference to it; samplers and the probe receive it.
struct Platform {
    Kernel& kernel;
    Registry& registry;
    Pdh& pdh;
    Kmt& kmt;
    Gdi& gdi;
    User& user;
    Shell& shell;
};

}  // namespace ondrivel
