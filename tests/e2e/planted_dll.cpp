// A stand-in for a DLL that someone else placed beside ondrivel.exe (a Downloads folder).
// The harness copies it there under the names of system DLLs; whenever a process loads it,
// it leaves "<its own path>.loaded" beside itself, so a marker file shows that the program
// ran code from its own folder. No C runtime: DllMain is the entry point and kernel32 the
// only import, so that nothing else of it can be loaded from the folder in turn.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI planted_main(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    constexpr DWORD room = MAX_PATH;
    WCHAR path[room + 8];
    const DWORD length = GetModuleFileNameW(self, path, room);
    if (length == 0 || length >= room) return TRUE;
    const WCHAR suffix[] = L".loaded";
    for (DWORD i = 0; i < sizeof(suffix) / sizeof(suffix[0]); ++i) path[length + i] = suffix[i];
    const HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    return TRUE;
}
