#pragma once
// The record behind WM_POWERBROADCAST / PBT_POWERSETTINGCHANGE (POWERBROADCAST_SETTING: the
// setting's GUID, DataLength, then DataLength bytes), in one place: the program decodes it,
// the sim and the tests encode it. The decoders read field by field from the bytes, since the
// system's record may be unaligned for us; they read only what the caller knows is readable.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "platform/constants.hpp"

namespace ondrivel {

// The GUID and DataLength, the part before the data.
inline constexpr std::size_t POWER_SETTING_HEADER_SIZE = offsetof(PowerBroadcastSetting, data);

// A record with the given DataLength followed by `data` (which may be shorter or longer than
// DataLength says, as a forged record can be).
[[nodiscard]] inline std::vector<std::uint8_t> encode_power_setting(const Guid& setting, std::uint32_t data_length,
                                                                    std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> record(POWER_SETTING_HEADER_SIZE + data.size(), 0);
    std::memcpy(record.data() + offsetof(PowerBroadcastSetting, power_setting), &setting, sizeof setting);
    std::memcpy(record.data() + offsetof(PowerBroadcastSetting, data_length), &data_length, sizeof data_length);
    if (!data.empty()) std::memcpy(record.data() + POWER_SETTING_HEADER_SIZE, data.data(), data.size());
    return record;
}

// The record as the system builds it: DataLength is the size of `data`.
[[nodiscard]] inline std::vector<std::uint8_t> encode_power_setting(const Guid& setting, std::span<const std::uint8_t> data) {
    return encode_power_setting(setting, static_cast<std::uint32_t>(data.size()), data);
}

// Read from a record whose header (POWER_SETTING_HEADER_SIZE bytes) is readable.
[[nodiscard]] inline Guid power_setting_guid(const std::uint8_t* record) {
    Guid setting{};
    std::memcpy(&setting, record + offsetof(PowerBroadcastSetting, power_setting), sizeof setting);
    return setting;
}
[[nodiscard]] inline std::uint32_t power_setting_data_length(const std::uint8_t* record) {
    std::uint32_t data_length = 0;
    std::memcpy(&data_length, record + offsetof(PowerBroadcastSetting, data_length), sizeof data_length);
    return data_length;
}

// The first four data bytes as a DWORD, when DataLength says there are at least four; reads
// the header and those bytes only.
[[nodiscard]] inline std::optional<std::uint32_t> power_setting_dword(const std::uint8_t* record) {
    if (power_setting_data_length(record) < sizeof(std::uint32_t)) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, record + POWER_SETTING_HEADER_SIZE, sizeof value);
    return value;
}

}  // namespace ondrivel
