// The raw counter array's codec: laid out as PdhGetRawCounterArrayW lays it out, and read back
// trusting only the region the call said it returned; the sim's engine instance names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/raw_counter_array.hpp"
#include "platform/sim/sim.hpp"

namespace ondrivel {
namespace {

struct Seen {
    std::u16string name;  // up to the NUL
    std::uint32_t cstatus;
    std::int64_t first_value;
    friend bool operator==(const Seen&, const Seen&) = default;
};

RawCounterItem fields(std::uint32_t cstatus, std::int64_t first_value) {
    RawCounterItem item{};
    item.cstatus = cstatus;
    item.first_value = first_value;
    item.second_value = 77;
    item.multi_count = 1;
    return item;
}

std::vector<Seen> decode_all(const std::vector<std::uint64_t>& buffer, std::uint32_t returned_bytes, std::uint32_t count,
                             bool* fits = nullptr) {
    std::vector<Seen> seen;
    const bool ok = decode_raw_counter_array(buffer, returned_bytes, count, [&](const RawItemView& item, const char16_t* end) {
        std::u16string name;
        for (const char16_t* p = item.name; p != end && *p != u'\0'; ++p) name.push_back(*p);
        seen.push_back({name, item.cstatus, item.first_value});
    });
    if (fits) *fits = ok;
    return seen;
}

TEST(RawCounterArray, EncodesAsWindowsLaysItOutAndDecodesBack) {
    RawCounterArray array;
    array.add(u"ab", fields(0, 5));
    array.add(u"", fields(1, -3));
    array.add(u"xyz", fields(2, 9));
    // Three 48-byte records, then "ab\0" "\0" "xyz\0" as UTF-16.
    ASSERT_EQ(array.byte_size(), 3u * 48 + (3 + 1 + 4) * 2);
    std::vector<std::uint64_t> buffer(array.byte_size() / 8 + 1, 0xEEEEEEEEEEEEEEEEULL);
    encode_raw_counter_array(array, buffer.data());

    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    const std::size_t name_offsets[] = {144, 150, 152};
    for (std::size_t i = 0; i < 3; ++i) {
        RawCounterItem item;
        std::memcpy(&item, bytes + 48 * i, sizeof item);
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(item.name), bytes + name_offsets[i]) << i;
        EXPECT_EQ(item.second_value, 77);
        EXPECT_EQ(item.multi_count, 1u);
    }
    EXPECT_EQ(std::memcmp(bytes + 144, u"ab\0\0xyz", 8 * 2), 0);

    const std::vector<Seen> expected = {{u"ab", 0, 5}, {u"", 1, -3}, {u"xyz", 2, 9}};
    EXPECT_EQ(decode_all(buffer, static_cast<std::uint32_t>(array.byte_size()), 3), expected);
}

TEST(RawCounterArray, UnterminatedNameIsCopiedWithoutANul) {
    RawCounterArray array;
    array.add(u"abc", fields(0, 1), false);
    EXPECT_EQ(array.byte_size(), 48u + 3 * 2);
    EXPECT_EQ(array.names, (std::vector<char16_t>{u'a', u'b', u'c'}));
}

TEST(RawCounterArray, DecodingTrustsOnlyTheReturnedRegion) {
    RawCounterArray array;
    array.add(u"first", fields(0, 1));
    array.add(u"second", fields(0, 2));
    std::vector<std::uint64_t> buffer(array.byte_size() / 8 + 1);
    encode_raw_counter_array(array, buffer.data());
    const auto size = static_cast<std::uint32_t>(array.byte_size());

    bool fits = true;
    // The second record does not fit the returned size: nothing is read.
    EXPECT_TRUE(decode_all(buffer, 48 + 47, 2, &fits).empty());
    EXPECT_FALSE(fits);
    // A region that ends before the second name starts: that item is skipped.
    const std::uint32_t second_name_at = 96 + 6 * 2;
    EXPECT_EQ(decode_all(buffer, second_name_at, 2, &fits), (std::vector<Seen>{{u"first", 0, 1}}));
    EXPECT_TRUE(fits);
    // A name pointer that is null, outside the buffer or off a unit boundary: skipped.
    auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
    static const char16_t outside[] = u"elsewhere";
    const char16_t* bad_names[] = {nullptr, outside, reinterpret_cast<const char16_t*>(bytes + second_name_at + 1)};
    for (const char16_t* bad : bad_names) {
        encode_raw_counter_array(array, buffer.data());
        std::memcpy(bytes + 48 + offsetof(RawCounterItem, name), &bad, sizeof bad);
        EXPECT_EQ(decode_all(buffer, size, 2), (std::vector<Seen>{{u"first", 0, 1}}));
    }
}

TEST(EngineInstanceName, WritesTheSystemsLayout) {
    EXPECT_EQ(sim::engine_instance_name(1234, 0xABCD, 3), u"pid_1234_luid_0x00000000_0x0000ABCD_phys_0_eng_3_engtype_3D");
    EXPECT_EQ(sim::engine_instance_name(4294967295u, 0xFFFFFFFF, 65535, 2, 0x1A),
              u"pid_4294967295_luid_0x0000001A_0xFFFFFFFF_phys_2_eng_65535_engtype_3D");
}

}  // namespace
}  // namespace ondrivel
