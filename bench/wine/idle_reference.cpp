// Reference for the whole-program cost: a hidden window with the same coalescable 1 s timer
// as the program, doing nothing on each tick. What the program costs beyond this is its own work.
#include <windows.h>

namespace {

LRESULT CALLBACK reference_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = reference_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"KESTRO.Ondrivel.Reference";
    RegisterClassExW(&window_class);
    HWND window =
        CreateWindowExW(0, window_class.lpszClassName, L"Reference", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 0;
    using SetCoalescableTimerFn = UINT_PTR(WINAPI*)(HWND, UINT_PTR, UINT, TIMERPROC, ULONG);
    auto set_coalescable = reinterpret_cast<SetCoalescableTimerFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetCoalescableTimer")));
    if (set_coalescable != nullptr) {
        set_coalescable(window, 1, 1000, nullptr, 100);
    } else {
        SetTimer(window, 1, 1000, nullptr);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
