#pragma once
// Registry (advapi32), always under HKEY_CURRENT_USER.
// The rules every backend keeps are in platform/platform.hpp.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ondrivel {

// LSTATUS codes the program compares against.
inline constexpr std::int32_t ERROR_SUCCESS_CODE = 0;  // LSTATUS
inline constexpr std::int32_t ERROR_FILE_NOT_FOUND_CODE = 2;
inline constexpr std::int32_t ERROR_MORE_DATA_CODE = 234;
inline constexpr std::int32_t ERROR_UNSUPPORTED_TYPE_CODE = 1630;
// A DWORD-sized read of data of another size (RRF_RT_DWORD on 3 bytes of REG_BINARY).
inline constexpr std::int32_t ERROR_DATATYPE_MISMATCH_CODE = 1629;

inline constexpr std::uint32_t REG_SZ_TYPE = 1;
inline constexpr std::uint32_t REG_BINARY_TYPE = 3;
inline constexpr std::uint32_t REG_DWORD_TYPE = 4;
inline constexpr std::uint32_t REG_QWORD_TYPE = 11;
inline constexpr std::uint32_t RRF_RT_REG_SZ_FLAG = 0x00000002;
inline constexpr std::uint32_t RRF_RT_REG_BINARY_FLAG = 0x00000008;
inline constexpr std::uint32_t RRF_RT_REG_DWORD_FLAG = 0x00000010;

class Registry {
public:
    virtual ~Registry() = default;
    // RegGetValueW(HKEY_CURRENT_USER, subkey, value, type_restriction, NULL, buffer, &size).
    // `size_bytes` goes in as the buffer size and comes back as the data size, or on
    // ERROR_MORE_DATA as the size needed.
    // Returns the LSTATUS (0 on success, ERROR_MORE_DATA when the data does not fit,
    // ERROR_UNSUPPORTED_TYPE when the type is not allowed, ERROR_FILE_NOT_FOUND when missing).
    [[nodiscard]] virtual std::int32_t get_value(std::u16string_view subkey, std::u16string_view value_name,
                                                 std::uint32_t type_restriction, std::span<std::byte> buffer,
                                                 std::uint32_t& size_bytes) = 0;
    // RegSetKeyValueW(HKEY_CURRENT_USER, subkey, value, type, data, size); creates the key.
    virtual std::int32_t set_key_value(std::u16string_view subkey, std::u16string_view value_name, std::uint32_t type,
                                       std::span<const std::byte> data) = 0;
    // RegDeleteKeyValueW(HKEY_CURRENT_USER, subkey, value).
    virtual std::int32_t delete_key_value(std::u16string_view subkey, std::u16string_view value_name) = 0;
};

}  // namespace ondrivel
