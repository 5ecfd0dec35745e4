// Registry: RegGetValueW's type, size and termination rules.
#include <gtest/gtest.h>

#include <cstring>

#include "support/sim_fixture.hpp"

namespace ondrivel::sim {
namespace {

constexpr std::u16string_view KEY = u"Software\\KESTRO\\Ondrivel";

std::vector<std::byte> bytes_of(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (const int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

struct GetCase {
    const char* what;
    std::uint32_t type;           // seeded type
    std::vector<std::byte> data;  // seeded bytes
    std::uint32_t restriction;
    std::uint32_t buffer_size;
    std::int32_t status;
    std::uint32_t size_after;
    std::vector<std::byte> written;  // the buffer's start after a success
};

TEST(Registry, GetValueRules) {
    const std::vector<GetCase> cases{
        {"dword", REG_DWORD_TYPE, bytes_of({2, 0, 0, 0}), RRF_RT_REG_DWORD_FLAG, 4, 0, 4, bytes_of({2, 0, 0, 0})},
        {"dword into a small buffer",
         REG_DWORD_TYPE,
         bytes_of({2, 0, 0, 0}),
         RRF_RT_REG_DWORD_FLAG,
         2,
         ERROR_MORE_DATA_CODE,
         4,
         {}},
        {"dword of 2 bytes", REG_DWORD_TYPE, bytes_of({2, 0}), RRF_RT_REG_DWORD_FLAG, 4, ERROR_DATATYPE_MISMATCH_CODE, 4, {}},
        {"dword of 8 bytes",
         REG_DWORD_TYPE,
         bytes_of({2, 0, 0, 0, 0, 0, 0, 0}),
         RRF_RT_REG_DWORD_FLAG,
         8,
         ERROR_DATATYPE_MISMATCH_CODE,
         8,
         {}},
        {"string asked as dword",
         REG_SZ_TYPE,
         bytes_of({'a', 0, 0, 0}),
         RRF_RT_REG_DWORD_FLAG,
         4,
         ERROR_UNSUPPORTED_TYPE_CODE,
         4,
         {}},
        {"qword asked as dword",
         REG_QWORD_TYPE,
         bytes_of({1, 0, 0, 0, 0, 0, 0, 0}),
         RRF_RT_REG_DWORD_FLAG,
         8,
         ERROR_UNSUPPORTED_TYPE_CODE,
         8,
         {}},
        {"dword asked as string",
         REG_DWORD_TYPE,
         bytes_of({2, 0, 0, 0}),
         RRF_RT_REG_SZ_FLAG,
         4,
         ERROR_UNSUPPORTED_TYPE_CODE,
         4,
         {}},
        {"terminated string, exact fit", REG_SZ_TYPE, bytes_of({'a', 0, 'b', 0, 0, 0}), RRF_RT_REG_SZ_FLAG, 6, 0, 6,
         bytes_of({'a', 0, 'b', 0, 0, 0})},
        {"unterminated string needs room for the NUL",
         REG_SZ_TYPE,
         bytes_of({'a', 0, 'b', 0}),
         RRF_RT_REG_SZ_FLAG,
         4,
         ERROR_MORE_DATA_CODE,
         6,
         {}},
        {"unterminated string gains its NUL", REG_SZ_TYPE, bytes_of({'a', 0, 'b', 0}), RRF_RT_REG_SZ_FLAG, 8, 0, 6,
         bytes_of({'a', 0, 'b', 0, 0, 0})},
        {"string of an odd byte count", REG_SZ_TYPE, bytes_of({'a', 0, 'b'}), RRF_RT_REG_SZ_FLAG, 8, 0, 6,
         bytes_of({'a', 0, 'b', 0, 0, 0})},
        {"empty string", REG_SZ_TYPE, {}, RRF_RT_REG_SZ_FLAG, 8, 0, 2, bytes_of({0, 0})},
        {"binary of 4 under RRF_RT_DWORD", REG_BINARY_TYPE, bytes_of({9, 0, 0, 0}),
         RRF_RT_REG_BINARY_FLAG | RRF_RT_REG_DWORD_FLAG, 4, 0, 4, bytes_of({9, 0, 0, 0})},
        {"binary of 3 under RRF_RT_DWORD",
         REG_BINARY_TYPE,
         bytes_of({9, 0, 0}),
         RRF_RT_REG_BINARY_FLAG | RRF_RT_REG_DWORD_FLAG,
         4,
         ERROR_DATATYPE_MISMATCH_CODE,
         4,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimWindows sim;
        sim.registry.put(KEY, u"Corner", c.type, c.data);
        std::vector<std::byte> buffer(16, std::byte{0xEE});
        std::uint32_t size = c.buffer_size;
        EXPECT_EQ(sim.get_value(KEY, u"Corner", c.restriction, std::span(buffer).first(c.buffer_size), size), c.status);
        EXPECT_EQ(size, c.size_after);
        if (c.status == 0) {
            EXPECT_EQ(std::vector<std::byte>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.written.size())),
                      c.written);
        } else {
            EXPECT_EQ(buffer[0], std::byte{0xEE}) << "a failed read wrote into the buffer";
        }
        EXPECT_EQ(sim.handle_report(), "");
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
