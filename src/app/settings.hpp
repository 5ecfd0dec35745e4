#pragma once
// The two things the program keeps in the user's registry: the strip's corner and the
// start-with-Windows value under the Run key. Nothing is cached; every call reads or writes
// the registry. The registry is outside input: any content is answered safely.
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "render/layout.hpp"

namespace ondrivel {

inline constexpr std::u16string_view SETTINGS_KEY = u"Software\\KESTRO\\Ondrivel";
inline constexpr std::u16string_view CORNER_VALUE = u"Corner";
inline constexpr std::u16string_view RUN_KEY = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::u16string_view RUN_VALUE = u"KESTRO Ondrivel";

// Buffer sizes: the Run value is read into 1024 units; the module path grows from 512 units
// by doubling up to 32768.
inline constexpr std::size_t RUN_VALUE_UNITS = 1024;
inline constexpr std::size_t PATH_FIRST_UNITS = 512;
inline constexpr std::size_t PATH_MAX_UNITS = 32768;

// The stored corner; BottomRight when missing, of another type or out of range.
[[nodiscard]] Corner read_corner(const Platform& platform);
// Stores the corner (creating the key); a failure is ignored.
void write_corner(const Platform& platform, Corner corner);

// The full path of the running executable; nothing when it cannot be read whole.
[[nodiscard]] std::optional<std::string> executable_path(const Platform& platform);

// Whether a Run value names this path: double quotes stripped at both ends (any number),
// then the same UTF-8 length and the same bytes after lower-casing ASCII A-Z only.
[[nodiscard]] bool run_value_matches(std::string_view stored, std::string_view path);

// Whether the Run value names this executable.
[[nodiscard]] bool autostart_enabled(const Platform& platform);
// On: writes the quoted path (nothing without a path). Off: deletes the value. Failures ignored.
void set_autostart(const Platform& platform, bool on);

}  // namespace ondrivel
