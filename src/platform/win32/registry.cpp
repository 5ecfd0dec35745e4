// Registry (advapi32), always under HKEY_CURRENT_USER.
#include "platform/win32/areas.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace ondrivel::win32 {

namespace {
static_assert(REG_SZ_TYPE == REG_SZ && REG_DWORD_TYPE == REG_DWORD && REG_QWORD_TYPE == REG_QWORD);
static_assert(ERROR_MORE_DATA_CODE == ERROR_MORE_DATA && ERROR_FILE_NOT_FOUND_CODE == ERROR_FILE_NOT_FOUND);
static_assert(ERROR_UNSUPPORTED_TYPE_CODE == ERROR_UNSUPPORTED_TYPE);
}  // namespace

std::int32_t Win32Registry::get_value(std::u16string_view subkey, std::u16string_view value_name, std::uint32_t type_restriction,
                                      std::span<std::byte> buffer, std::uint32_t& size_bytes) {
    const std::wstring key = terminated(subkey);
    const std::wstring name = terminated(value_name);
    // Never more than the span holds, whatever size the caller passed in.
    DWORD size = static_cast<DWORD>(std::min<std::size_t>({size_bytes, buffer.size(), std::numeric_limits<DWORD>::max()}));
    // RegGetValueW may write into the buffer before it fails (ERROR_MORE_DATA), so it
    // writes into a copy and the caller's buffer changes only on success.
    std::vector<std::byte> scratch(size);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), type_restriction, nullptr,
                                        scratch.empty() ? nullptr : scratch.data(), &size);
    if (status == ERROR_SUCCESS) {
        const std::size_t copied = std::min<std::size_t>(size, scratch.size());
        if (copied > 0) std::memcpy(buffer.data(), scratch.data(), copied);
        size_bytes = size;
    } else if (status == ERROR_MORE_DATA) {
        size_bytes = size;  // the size needed, as RegGetValueW reports it
    }
    return status;
}

std::int32_t Win32Registry::set_key_value(std::u16string_view subkey, std::u16string_view value_name, std::uint32_t type,
                                          std::span<const std::byte> data) {
    if (data.size() > std::numeric_limits<DWORD>::max()) return ERROR_INVALID_PARAMETER;
    const std::wstring key = terminated(subkey);
    const std::wstring name = terminated(value_name);
    return RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), type, data.empty() ? nullptr : data.data(),
                           static_cast<DWORD>(data.size()));
}

std::int32_t Win32Registry::delete_key_value(std::u16string_view subkey, std::u16string_view value_name) {
    const std::wstring key = terminated(subkey);
    const std::wstring name = terminated(value_name);
    return RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str());
}

}  // namespace ondrivel::win32
