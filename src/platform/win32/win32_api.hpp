#pragma once
// The Windows headers as the backend uses them, and the small conversions between the
// port's plain types and the Windows ones. Included only by src/platform/win32.
// Every copied Windows value is compared with the headers' in constants_check.cpp.
#include "platform/handles.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#include <pdh.h>
#include <pdhmsg.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ondrivel::win32 {

// UTF-16 at the port is char16_t; Windows spells it wchar_t, which is 16 bits there.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

// A NUL-terminated copy for the calls that take names and paths.
[[nodiscard]] inline std::wstring terminated(std::u16string_view text) {
    return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}
// The characters of a counted text (GDI text takes a pointer and a length, no terminator).
[[nodiscard]] inline const wchar_t* chars(std::u16string_view text) {
    return text.empty() ? L"" : reinterpret_cast<const wchar_t*>(text.data());
}
[[nodiscard]] inline std::u16string_view view(const wchar_t* text) {
    return text == nullptr ? std::u16string_view{} : std::u16string_view(reinterpret_cast<const char16_t*>(text));
}

// Handles cross the port as plain numbers.
template <class H, class T>
[[nodiscard]] H to_handle(T* native) {
    return H{reinterpret_cast<std::uintptr_t>(native)};
}
template <class T, class Tag>
[[nodiscard]] T native(Handle<Tag> handle) {
    return reinterpret_cast<T>(handle.value);
}
[[nodiscard]] inline HWND hwnd(WindowHandle h) { return native<HWND>(h); }
[[nodiscard]] inline HDC hdc(DcHandle h) { return native<HDC>(h); }

// An entry point looked up at run time, as the function type the caller expects. The hop
// through void (*)() is the one cast between function types that GCC does not warn about.
template <class F>
[[nodiscard]] F entry_point(HMODULE module, const char* name) {
    if (module == nullptr) return nullptr;
    const FARPROC proc = GetProcAddress(module, name);
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}

// A DLL that is not always loaded, taken from the system folder only, so that a file of
// the same name beside the executable is never picked up.
[[nodiscard]] inline HMODULE load_system_library(const wchar_t* name) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// The owner of one reference to a DLL loaded from the system folder at construction; a
// missing DLL is a null module, whose entry points are all missing. An area that loads its
// DLL on first use holds it in a std::optional and emplaces it then.
class SystemLibrary {
public:
    explicit SystemLibrary(const wchar_t* name) : module_(load_system_library(name)) {}
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;
    ~SystemLibrary() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    [[nodiscard]] HMODULE module() const { return module_; }

private:
    HMODULE module_;
};

}  // namespace ondrivel::win32
