#include "app/settings.hpp"

#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "common/text.hpp"

namespace ondrivel {

Corner read_corner(const Platform& platform) {
    std::array<std::byte, 4> buffer{};
    std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    const std::int32_t status = platform.registry.get_value(SETTINGS_KEY, CORNER_VALUE, RRF_RT_REG_DWORD_FLAG, buffer, size);
    if (status != ERROR_SUCCESS_CODE) return Corner::BottomRight;
    std::uint32_t number = 0;
    std::memcpy(&number, buffer.data(), sizeof number);
    return number < 4 ? static_cast<Corner>(number) : Corner::BottomRight;
}

void write_corner(const Platform& platform, Corner corner) {
    const std::uint32_t number = static_cast<std::uint32_t>(corner);
    (void)platform.registry.set_key_value(SETTINGS_KEY, CORNER_VALUE, REG_DWORD_TYPE, std::as_bytes(std::span(&number, 1)));
}

std::optional<std::string> executable_path(const Platform& platform) {
    std::vector<char16_t> buffer(PATH_FIRST_UNITS, u'\0');
    for (;;) {
        const std::uint32_t copied = platform.kernel.module_file_name(buffer);
        if (copied == 0) return std::nullopt;
        if (copied < buffer.size()) return to_utf8(std::u16string_view(buffer.data(), copied));
        // Cut short: try a buffer twice as large, up to 32768 units.
        if (buffer.size() >= PATH_MAX_UNITS) return std::nullopt;
        buffer.resize(buffer.size() * 2, u'\0');
    }
}

bool run_value_matches(std::string_view stored, std::string_view path) {
    while (!stored.empty() && stored.front() == '"') stored.remove_prefix(1);
    while (!stored.empty() && stored.back() == '"') stored.remove_suffix(1);
    if (stored.size() != path.size()) return false;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (ascii_lower(stored[i]) != ascii_lower(path[i])) return false;
    }
    return true;
}

bool autostart_enabled(const Platform& platform) {
    std::array<std::byte, RUN_VALUE_UNITS * sizeof(char16_t)> buffer{};
    std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    if (platform.registry.get_value(RUN_KEY, RUN_VALUE, RRF_RT_REG_SZ_FLAG, buffer, size) != ERROR_SUCCESS_CODE) return false;

    // The text is the units up to the first NUL; the buffer was zero-filled, so a value
    // without its terminator still ends inside it.
    std::array<char16_t, RUN_VALUE_UNITS> units{};
    std::memcpy(units.data(), buffer.data(), buffer.size());
    std::size_t length = 0;
    while (length < units.size() && units[length] != u'\0') ++length;
    const std::string stored = to_utf8(std::u16string_view(units.data(), length));

    const std::optional<std::string> path = executable_path(platform);
    if (!path) return false;
    return run_value_matches(stored, *path);
}

void set_autostart(const Platform& platform, bool on) {
    if (!on) {
        (void)platform.registry.delete_key_value(RUN_KEY, RUN_VALUE);
        return;
    }
    const std::optional<std::string> path = executable_path(platform);
    if (!path) return;
    const std::u16string text = to_utf16("\"" + *path + "\"");
    // The data counts the terminating NUL, which c_str() provides after the last unit.
    const std::span<const char16_t> units(text.c_str(), text.size() + 1);
    (void)platform.registry.set_key_value(RUN_KEY, RUN_VALUE, REG_SZ_TYPE, std::as_bytes(units));
}

}  // namespace ondrivel
