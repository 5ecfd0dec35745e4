// POWERBROADCAST_SETTING, the record behind WM_POWERBROADCAST's lParam: the codec the program
// reads it with and the sim and the fixtures build it with.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/constants.hpp"
#include "platform/power_broadcast.hpp"

namespace ondrivel {
namespace {

// The record as the sim and the fixtures build it: POWERBROADCAST_SETTING byte for byte, and
// read back field by field from any alignment.
TEST(PowerSettingRecord, LaidOutAndReadAsTheSystemsRecord) {
    const std::uint8_t data[6]{0x78, 0x56, 0x34, 0x12, 9, 9};
    const std::vector<std::uint8_t> record = encode_power_setting(GUID_SESSION_DISPLAY_STATUS_ID, data);
    const std::vector<std::uint8_t> expected{0x0E, 0xC2, 0x84, 0x2B, 0x23, 0xAD, 0xDF, 0x4D,
                                             0x93, 0xDB, 0x05, 0xFF, 0xBD, 0x7E, 0xFC, 0xA5,  // GUID
                                             6,    0,    0,    0,                             // DataLength
                                             0x78, 0x56, 0x34, 0x12, 9,    9};
    EXPECT_EQ(record, expected);

    // A forged DataLength is written as given, whatever follows it.
    const std::vector<std::uint8_t> forged = encode_power_setting(GUID_SESSION_DISPLAY_STATUS_ID, 0xFFFFFFFF, {});
    ASSERT_EQ(forged.size(), 20U);
    EXPECT_EQ(power_setting_data_length(forged.data()), 0xFFFFFFFFU);

    struct Row {
        const char* what;
        std::vector<std::uint8_t> data;
        std::optional<std::uint32_t> dword;
    };
    const Row rows[] = {
        {"four bytes", {0x78, 0x56, 0x34, 0x12}, 0x12345678U},
        {"more than four", {2, 0, 0, 0, 0xFF}, 2U},
        {"three bytes", {1, 0, 0}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<std::uint8_t> bytes = encode_power_setting(GUID_SESSION_DISPLAY_STATUS_ID, row.data);
        for (const std::size_t shift : {0U, 1U, 3U}) {  // the system's record need not be aligned for us
            std::vector<std::uint8_t> buffer(shift, 0xEE);
            buffer.insert(buffer.end(), bytes.begin(), bytes.end());
            const std::uint8_t* at = buffer.data() + shift;
            EXPECT_EQ(power_setting_guid(at), GUID_SESSION_DISPLAY_STATUS_ID);
            EXPECT_EQ(power_setting_data_length(at), row.data.size());
            EXPECT_EQ(power_setting_dword(at), row.dword);
        }
    }
}

}  // namespace
}  // namespace ondrivel
