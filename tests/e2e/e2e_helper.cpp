// A small Windows program the Wine end-to-end harness uses to look at and poke the
// program's windows from outside, the way the shell or a second instance would.
//
//   e2e_helper.exe count <class>                    number of top-level windows of the class
//   e2e_helper.exe info <class>                     hwnd, title, visible, style, exstyle, rect
//   e2e_helper.exe rects <class>                    "rect=l,t,r,b" of every visible top-level
//                                                   window of the class, topmost first
//   e2e_helper.exe workarea                         the primary monitor's work area
//   e2e_helper.exe post <class> <message> [w] [l]   PostMessageW to the first window of the class;
//                                                   <message> is a number, WM_CLOSE, WM_APP_SHOW
//                                                   or the name of a registered message
//   e2e_helper.exe send <class> <message> [w] [l]   the same with SendMessageTimeoutW (10 s):
//                                                   returns once the window has handled it
//   e2e_helper.exe wait <class> present|absent|visible|hidden <timeout-ms>
//   e2e_helper.exe hold <ms>                        keeps a notification icon of its own for
//                                                   <ms>: holds the virtual desktop and its
//                                                   taskbar up for the whole test run
//   e2e_helper.exe resources <exe>                  the icon group's sizes and formats, the
//                                                   version block, then the manifest text
//   e2e_helper.exe load <dll path>                  LoadLibraryW and FreeLibrary: the load
//                                                   runs the DLL's entry point
//   e2e_helper.exe squat <name> <ms>                holds an event of that name for <ms>, as
//                                                   another program taking a kernel object's
//                                                   name would
//   e2e_helper.exe mutex <name> owned|unowned <ms>  holds a mutex of that name for <ms>, owning
//                                                   it (created owned, or waited for when it
//                                                   exists) or not, as another program could;
//                                                   prints "held=owned|unowned" once it holds
//                                                   it, then ends, an owned one unreleased (so
//                                                   abandoned)
//   e2e_helper.exe exists <name>                    exit code 0 when an event or a mutex of
//                                                   that name is there (OpenEventW, OpenMutexW)
//   e2e_helper.exe gdi <class>                      "gdi_objects=<n>": the entries in use in the
//                                                   GDI handle table of the process that owns
//                                                   the class's first window (its own and
//                                                   the system's stock objects)
//   e2e_helper.exe user                             "user_in_use=<n>": the USER handles in use
//                                                   in the session, this helper's included
//                                                   (see count_user_handles)
//   e2e_helper.exe bare <exe> [arguments]...        runs <exe> without console and without
//                                                   standard handles, as a start from a
//                                                   shortcut does; waits for it and exits
//                                                   with its exit code (125 when it did not
//                                                   start)
//
// Output is ASCII or UTF-8, "key=value" a line. Exit code 0 on success, 1 when the window
// is not there or the wait timed out, 2 on bad usage.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <shellapi.h>
#include <winternl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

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

BOOL CALLBACK print_rect(HWND window, LPARAM context) {
    wchar_t name[256] = {};
    RECT rect{};
    if (GetClassNameW(window, name, 256) > 0 && std::wcscmp(name, reinterpret_cast<const wchar_t*>(context)) == 0 &&
        IsWindowVisible(window) && GetWindowRect(window, &rect)) {
        std::printf("rect=%ld,%ld,%ld,%ld\n", rect.left, rect.top, rect.right, rect.bottom);
    }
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

// The sizes in icon group 1 and whether each image is stored as PNG; the version block's
// numbers and strings; the manifest (resource 1 of type 24), last, as it is stored.
int print_resources(const wchar_t* path) {
    const HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return 1;
    const auto resource = [module](UINT id, LPCWSTR type) -> std::string {
        const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
        if (found == nullptr) return {};
        const HGLOBAL loaded = LoadResource(module, found);
        const void* data = loaded == nullptr ? nullptr : LockResource(loaded);
        if (data == nullptr) return {};
        return std::string(static_cast<const char*>(data), SizeofResource(module, found));
    };
    // GRPICONDIR: three WORDs, then 14-byte entries ending in the WORD id of an RT_ICON.
    const std::string group = resource(1, MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    std::string sizes;
    int png = 0;
    if (group.size() >= 6) {
        const auto byte = [&group](std::size_t at) { return static_cast<unsigned char>(group[at]); };
        const std::size_t count = byte(4) | (byte(5) << 8);
        for (std::size_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i) {
            const std::size_t entry = 6 + 14 * i;
            const unsigned width = byte(entry) == 0 ? 256 : byte(entry);
            const UINT id = byte(entry + 12) | (byte(entry + 13) << 8);
            sizes += (i == 0 ? "" : ",") + std::to_string(width);
            if (resource(id, MAKEINTRESOURCEW(3)).rfind("\x89PNG", 0) == 0) ++png;  // RT_ICON
        }
    }
    std::printf("icon_sizes=%s\n", sizes.c_str());
    std::printf("icon_png=%d\n", png);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    std::string block(size, '\0');
    if (size > 0 && GetFileVersionInfoW(path, 0, size, block.data())) {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr) {
            std::printf("file_version=%u.%u.%u.%u\n", unsigned{HIWORD(fixed->dwFileVersionMS)},
                        unsigned{LOWORD(fixed->dwFileVersionMS)}, unsigned{HIWORD(fixed->dwFileVersionLS)},
                        unsigned{LOWORD(fixed->dwFileVersionLS)});
            std::printf("product_version=%u.%u.%u.%u\n", unsigned{HIWORD(fixed->dwProductVersionMS)},
                        unsigned{LOWORD(fixed->dwProductVersionMS)}, unsigned{HIWORD(fixed->dwProductVersionLS)},
                        unsigned{LOWORD(fixed->dwProductVersionLS)});
        }
        for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"OriginalFilename",
                                    L"ProductName", L"ProductVersion"}) {
            const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
            wchar_t* value = nullptr;
            if (VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value != nullptr) {
                std::printf("%s=%s\n", utf8(name).c_str(), utf8(value).c_str());
            }
        }
    }
    const std::string manifest = resource(1, MAKEINTRESOURCEW(24));  // RT_MANIFEST
    std::printf("manifest:\n%s\n", manifest.c_str());
    FreeLibrary(module);
    return group.empty() || manifest.empty() ? 1 : 0;
}

LRESULT CALLBACK hold_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

int hold(DWORD milliseconds) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &hold_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KESTRO.E2E.Hold";
    if (RegisterClassExW(&window_class) == 0) return 1;
    const HWND window = CreateWindowExW(0, window_class.lpszClassName, L"e2e hold", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                        window_class.hInstance, nullptr);
    if (window == nullptr) return 1;
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = window;
    icon.uID = 1;
    icon.uFlags = NIF_ICON | NIF_TIP;
    icon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    std::wcscpy(icon.szTip, L"e2e hold");
    const bool added = Shell_NotifyIconW(NIM_ADD, &icon) != FALSE;
    SetTimer(window, 1, milliseconds, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    if (added) Shell_NotifyIconW(NIM_DELETE, &icon);
    DestroyWindow(window);
    return added ? 0 : 1;
}

// The arguments are the harness's own (no quotes or backslashes in them): each is quoted whole.
int run_bare(int argc, wchar_t** argv) {
    std::wstring command_line;
    for (int i = 2; i < argc; ++i) command_line += std::wstring(i == 2 ? L"" : L" ") + L"\"" + argv[i] + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;  // and all three NULL
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[2], command_line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &process)) {
        return 125;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 125;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

int usage() {
    std::fprintf(
        stderr,
        "usage: e2e_helper count|info|rects|workarea|post|send|wait|hold|resources|load|squat|mutex|exists|gdi|user|bare ...\n");
    return 2;
}

// The GDI handle table is an array the system maps read-only into every process that uses
// GDI, named by the PEB's GdiSharedHandleTable (offset 0xF8 of the x64 PEB, as ntdll's public
// symbols give it); its entries are 24 bytes on x64: the object's kernel address, the owner's
// process id (16 bits) and a count, a uniqueness value, the object's type (0: free) and
// flags, and a user-mode address. Windows shares one table and fills in the owner; Wine 8
// gives each process a table of its own and leaves the owner 0. So the process's entries are
// those it owns or that no process owns (the stock objects): every used entry under Wine.
constexpr std::size_t PEB_GDI_SHARED_HANDLE_TABLE = 0xF8;
constexpr std::size_t GDI_TABLE_ENTRIES = 0x10000;
struct GdiTableEntry {
    std::uint64_t object;
    std::uint16_t owner_process;
    std::uint16_t count;
    std::uint16_t unique;
    std::uint8_t type;
    std::uint8_t flags;
    std::uint64_t user_address;
};
static_assert(sizeof(GdiTableEntry) == 24);

int count_gdi_objects(HWND window) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
    if (process == nullptr) return -1;
    int used = -1;
    PROCESS_BASIC_INFORMATION basic{};
    std::uint64_t table = 0;
    SIZE_T read = 0;
    std::vector<GdiTableEntry> entries(GDI_TABLE_ENTRIES);
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof(basic), nullptr) == 0 &&
        ReadProcessMemory(process, reinterpret_cast<const std::uint8_t*>(basic.PebBaseAddress) + PEB_GDI_SHARED_HANDLE_TABLE,
                          &table, sizeof(table), &read) &&
        table != 0 &&
        ReadProcessMemory(process, reinterpret_cast<const void*>(table), entries.data(), entries.size() * sizeof(GdiTableEntry),
                          &read)) {
        used = 0;
        for (std::size_t i = 0; i < read / sizeof(GdiTableEntry); ++i) {
            const GdiTableEntry& entry = entries[i];
            if (entry.type != 0 && (entry.owner_process == 0 || entry.owner_process == (process_id & 0xFFFF))) ++used;
        }
    }
    CloseHandle(process);
    return used;
}

// The USER handles in use in the session, counted from what the next ones allocated look
// like. Wine's server numbers them in one table for the session: the low word of a handle is
// 0x20 + 2 * its index, the high word the entry's generation, 1 at its first use and one more
// at each reuse. A new handle takes a freed entry while there is one, and only then the next
// entry never used, whose generation is 1 and whose index is the number of entries used so
// far. So menus are made until one comes with generation 1: the freed entries are the menus
// before it, and the handles in use are its index less those. The menus are destroyed again.
// Only Wine numbers handles so; any other USER handle made meanwhile, by any process, is
// counted as in use or not depending on when it came.
int count_user_handles() {
    std::vector<HMENU> menus;
    int in_use = -1;
    while (menus.size() < 70000) {
        const HMENU menu = CreatePopupMenu();
        if (menu == nullptr) break;
        menus.push_back(menu);
        const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(menu));
        if ((value >> 16) == 1) {
            const int index = static_cast<int>(((value & 0xFFFF) - 0x20) / 2);
            in_use = index - static_cast<int>(menus.size() - 1);
            break;
        }
    }
    for (const HMENU menu : menus) DestroyMenu(menu);
    return in_use;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return usage();
    const std::wstring command = argv[1];

    if (command == L"workarea") {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) return 1;
        std::printf("workarea=%ld,%ld,%ld,%ld\n", info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom);
        return 0;
    }
    if (command == L"user") {
        const int in_use = count_user_handles();
        if (in_use < 0) return 1;
        std::printf("user_in_use=%d\n", in_use);
        return 0;
    }
    if (argc < 3) return usage();
    if (command == L"hold") return hold(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    if (command == L"resources") return print_resources(argv[2]);
    if (command == L"squat") {
        if (argc < 4) return usage();
        const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, argv[2]);
        if (event == nullptr) return 1;
        Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
        CloseHandle(event);
        return 0;
    }
    if (command == L"mutex") {
        if (argc < 5) return usage();
        const bool owned = std::wcscmp(argv[3], L"owned") == 0;
        const HANDLE mutex = CreateMutexW(nullptr, owned ? TRUE : FALSE, argv[2]);
        if (mutex == nullptr) return 1;
        if (owned && GetLastError() == ERROR_ALREADY_EXISTS && WaitForSingleObject(mutex, 10000) == WAIT_TIMEOUT) return 1;
        std::printf("held=%s\n", owned ? "owned" : "unowned");
        std::fflush(stdout);
        Sleep(static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10)));
        CloseHandle(mutex);
        return 0;
    }
    if (command == L"exists") {
        HANDLE object = OpenEventW(SYNCHRONIZE, FALSE, argv[2]);
        if (object == nullptr) object = OpenMutexW(SYNCHRONIZE, FALSE, argv[2]);
        if (object == nullptr) return 1;
        CloseHandle(object);
        return 0;
    }
    if (command == L"bare") return run_bare(argc, argv);
    if (command == L"load") {
        const HMODULE module = LoadLibraryW(argv[2]);
        if (module == nullptr) return 1;
        FreeLibrary(module);
        return 0;
    }
    const wchar_t* class_name = argv[2];

    if (command == L"count") {
        std::printf("count=%d\n", count_windows(class_name));
        return 0;
    }
    if (command == L"gdi") {
        const HWND window = FindWindowW(class_name, nullptr);
        const int used = window == nullptr ? -1 : count_gdi_objects(window);
        if (used < 0) return 1;
        std::printf("gdi_objects=%d\n", used);
        return 0;
    }
    if (command == L"rects") {
        EnumWindows(&print_rect, reinterpret_cast<LPARAM>(class_name));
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
    if (command == L"post" || command == L"send") {
        if (argc < 4) return usage();
        const HWND window = FindWindowW(class_name, nullptr);
        if (window == nullptr) return 1;
        const WPARAM wparam = argc > 4 ? static_cast<WPARAM>(std::wcstoull(argv[4], nullptr, 0)) : 0;
        const LPARAM lparam = argc > 5 ? static_cast<LPARAM>(std::wcstoll(argv[5], nullptr, 0)) : 0;
        if (command == L"post") return PostMessageW(window, message_number(argv[3]), wparam, lparam) ? 0 : 1;
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(window, message_number(argv[3]), wparam, lparam, SMTO_ABORTIFHUNG, 10000, &result) ? 0 : 1;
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
