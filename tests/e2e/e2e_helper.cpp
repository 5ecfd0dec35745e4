// A small Windows program the Wine end-to-end harness uses to look at and poke the
// program's windows from outside, the way the shell or a second instance would.
//
//   e2e_helper.exe count <class>                    number of top-level windows of the class
//   e2e_helper.exe info <class>                     hwnd, title, visible, style, exstyle, rect
//   e2e_helper.exe workarea                         the primary monitor's work area
//   e2e_helper.exe post <class> <message> [w] [l]   PostMessageW to the first window of the class;
//                                                   <message> is a number, WM_CLOSE, WM_APP_SHOW
//                                                   or the name of a registered message
//   e2e_helper.exe wait <class> present|absent|visible|hidden <timeout-ms>
//
// Output is ASCII or UTF-8, "key=value" a line. Exit code 0 on success, 1 when the window
// is not there or the wait timed out, 2 on bad usage.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

struct Count {
    const wchar_t* class_name;
    int windows;
};

BOOL CALLBACK count_window(HWND window, LPARAM context) {
    auto* count = reinterpret_cast<Count*>(context);
    wchar_t name[256] = {};
    if (GetClassNameW(window, name, 256) > 0 && std::wcscmp(name, count->class_name) == 0) ++count->windows;
    return TRUE;
}

int count_windows(const wchar_t* class_name) {
    Count count{class_name, 0};
    EnumWindows(&count_window, reinterpret_cast<LPARAM>(&count));
    return count.windows;
}

UINT message_number(const wchar_t* text) {
    if (std::wcscmp(text, L"WM_CLOSE") == 0) return WM_CLOSE;
    if (std::wcscmp(text, L"WM_APP_SHOW") == 0) return WM_APP + 2;
    wchar_t* end = nullptr;
    const unsigned long number = std::wcstoul(text, &end, 0);
    if (end != text && *end == L'\0') return static_cast<UINT>(number);
    return RegisterWindowMessageW(text);  // e.g. TaskbarCreated
}

bool condition_met(const wchar_t* class_name, const wchar_t* state) {
    const HWND window = FindWindowW(class_name, nullptr);
    if (std::wcscmp(state, L"present") == 0) return window != nullptr;
    if (std::wcscmp(state, L"absent") == 0) return window == nullptr;
    if (std::wcscmp(state, L"visible") == 0) return window != nullptr && IsWindowVisible(window);
    if (std::wcscmp(state, L"hidden") == 0) return window != nullptr && !IsWindowVisible(window);
    return false;
}

int usage() {
    std::fprintf(stderr, "usage: e2e_helper count|info|workarea|post|wait ...\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return usage();
    const std::wstring command = argv[1];

    if (command == L"workarea") {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) return 1;
        std::printf("workarea=%ld,%ld,%ld,%ld\n", info.rcWork.left, info.rcWork.top, info.rcWork.right,
                    info.rcWork.bottom);
        return 0;
    }
    if (argc < 3) return usage();
    const wchar_t* class_name = argv[2];

    if (command == L"count") {
        std::printf("count=%d\n", count_windows(class_name));
        return 0;
    }
    if (command == L"info") {
        const HWND window = FindWindowW(class_name, nullptr);
        if (window == nullptr) return 1;
        wchar_t title[256] = {};
        GetWindowTextW(window, title, 256);
        RECT rect{};
        GetWindowRect(window, &rect);
        std::printf("hwnd=0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
        std::printf("title=%s\n", utf8(title).c_str());
        std::printf("visible=%d\n", IsWindowVisible(window) ? 1 : 0);
        std::printf("style=0x%08lX\n", static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_STYLE) & 0xFFFFFFFF));
        std::printf("exstyle=0x%08lX\n", static_cast<unsigned long>(GetWindowLongPtrW(window, GWL_EXSTYLE) & 0xFFFFFFFF));
        std::printf("rect=%ld,%ld,%ld,%ld\n", rect.left, rect.top, rect.right, rect.bottom);
        return 0;
    }
    if (command == L"post") {
        if (argc < 4) return usage();
        const HWND window = FindWindowW(class_name, nullptr);
        if (window == nullptr) return 1;
        const WPARAM wparam = argc > 4 ? static_cast<WPARAM>(std::wcstoull(argv[4], nullptr, 0)) : 0;
        const LPARAM lparam = argc > 5 ? static_cast<LPARAM>(std::wcstoll(argv[5], nullptr, 0)) : 0;
        return PostMessageW(window, message_number(argv[3]), wparam, lparam) ? 0 : 1;
    }
    if (command == L"wait") {
        if (argc < 5) return usage();
        const DWORD timeout = static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10));
        const ULONGLONG deadline = GetTickCount64() + timeout;
        while (!condition_met(class_name, argv[3])) {
            if (GetTickCount64() >= deadline) return 1;
            Sleep(50);
        }
        return 0;
    }
    return usage();
}
