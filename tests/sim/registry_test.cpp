// Registry: what the sim answers where RegGetValueW's documentation leaves it open, missing
// keys and values, case, and a size query followed by the read.
#include <gtest/gtest.h>

#include <cstring>

#include "support/sim_fixture.hpp"

namespace ondrivel::sim {
namespace {

constexpr std::u16string_view KEY = u"Software\\KESTRO\\Ondrivel";

// RegGetValueW's rules are the contract's (registry_get_value_rules, on the sim and on
// Windows). Where the documentation leaves the answer open, a REG_DWORD of another size
// than 4 read as a DWORD, the sim refuses it with ERROR_DATATYPE_MISMATCH and writes nothing;
// Wine reads it and says the size, which the program then checks itself.
TEST(Registry, ADwordOfAnotherSizeIsAMismatch) {
    for (const std::size_t stored : {std::size_t{2}, std::size_t{8}}) {
        SCOPED_TRACE(std::to_string(stored) + " bytes");
        SimWindows sim;
        sim.registry.put(KEY, u"Corner", REG_DWORD_TYPE, std::vector<std::byte>(stored, std::byte{2}));
        std::vector<std::byte> buffer(8, std::byte{0xEE});
        std::uint32_t size = 8;
        EXPECT_EQ(sim.get_value(KEY, u"Corner", RRF_RT_REG_DWORD_FLAG, buffer, size), ERROR_DATATYPE_MISMATCH_CODE);
        EXPECT_EQ(size, 8u);
        EXPECT_EQ(buffer, std::vector<std::byte>(8, std::byte{0xEE}));
    }
}

TEST(Registry, MissingKeysAndValuesAndCaseInsensitivity) {
    SimWindows sim;
    std::uint32_t value = 0;
    std::uint32_t size = 4;
    auto get = [&](std::u16string_view key, std::u16string_view name) {
        size = 4;
        return sim.get_value(key, name, RRF_RT_REG_DWORD_FLAG, std::as_writable_bytes(std::span(&value, 1)), size);
    };
    EXPECT_EQ(get(KEY, u"Corner"), ERROR_FILE_NOT_FOUND_CODE);
    const std::uint32_t three = 3;
    EXPECT_EQ(sim.set_key_value(KEY, u"Corner", REG_DWORD_TYPE, std::as_bytes(std::span(&three, 1))), 0);
    EXPECT_EQ(get(KEY, u"Other"), ERROR_FILE_NOT_FOUND_CODE);
    EXPECT_EQ(get(u"SOFTWARE\\kestro\\ONDRIVEL", u"corner"), 0);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(sim.registry.dword(KEY, u"Corner"), 3u);

    EXPECT_EQ(sim.delete_key_value(u"software\\kestro\\ondrivel", u"CORNER"), 0);
    EXPECT_EQ(sim.delete_key_value(KEY, u"Corner"), ERROR_FILE_NOT_FOUND_CODE);
    EXPECT_EQ(sim.delete_key_value(u"Software\\Nowhere", u"Corner"), ERROR_FILE_NOT_FOUND_CODE);
    EXPECT_EQ(get(KEY, u"Corner"), ERROR_FILE_NOT_FOUND_CODE);
}

// Asked with no buffer, then with a buffer of the size it gave, an unterminated string
// arrives terminated either way; whether the first answer counts the missing NUL is open.
TEST(Registry, SizeQueryThenReadOfAnUnterminatedString) {
    constexpr std::u16string_view RUN = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    for (const bool counts_nul : {true, false}) {
        SCOPED_TRACE(counts_nul ? "the size query counts the NUL" : "the size query gives the stored size");
        SimWindows sim;
        sim.registry.size_query_counts_missing_nul = counts_nul;
        sim.registry.put_string(RUN, u"KESTRO Ondrivel", u"\"C:\\o.exe\"", false);  // 10 units, no NUL
        std::uint32_t size = 0;
        EXPECT_EQ(sim.get_value(RUN, u"KESTRO Ondrivel", RRF_RT_REG_SZ_FLAG, {}, size), 0);
        EXPECT_EQ(size, counts_nul ? 22u : 20u);

        std::vector<std::byte> buffer(size, std::byte{0xEE});
        std::int32_t status = sim.get_value(RUN, u"KESTRO Ondrivel", RRF_RT_REG_SZ_FLAG, buffer, size);
        if (!counts_nul) {
            EXPECT_EQ(status, ERROR_MORE_DATA_CODE);
            EXPECT_EQ(size, 22u);
            buffer.assign(size, std::byte{0xEE});
            status = sim.get_value(RUN, u"KESTRO Ondrivel", RRF_RT_REG_SZ_FLAG, buffer, size);
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(size, 22u);
        EXPECT_EQ(buffer[20], std::byte{0});
        EXPECT_EQ(buffer[21], std::byte{0});
        EXPECT_EQ(sim.registry.string(RUN, u"KESTRO Ondrivel"), u"\"C:\\o.exe\"");
    }
}

}  // namespace
}  // namespace ondrivel::sim
