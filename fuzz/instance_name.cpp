// Arbitrary UTF-16 units through parse_instance_name, compared with a plain reference built
// on std::u16string_view::find and digit counting; then the same units as the one name of a
// PDH raw counter array, ending exactly at the array's returned size, with or without a
// NUL, through collect_engine_sample.
// First byte: bit 0 picks how the rest is read (0: little-endian UTF-16 pairs; 1: one token
// per byte from an alphabet of the name's own pieces, so that accepted names are common);
// bit 1 set: the name in the array has no NUL of its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engines/engine_sampler.hpp"
#include "engines/instance_name.hpp"
#include "platform/raw_counter_array.hpp"
#include "platform/sim/sim.hpp"
#include "fuzz_check.hpp"

namespace {

using ondrivel::EngineKey;

using ondrivel::fuzz::check;

constexpr std::array<std::u16string_view, 24> TOKENS = {
    u"pid_", u"luid_0x",  u"_0x",        u"phys_",      u"eng_",     u"_engtype_3D", u"0",  u"1",
    u"9",    u"00000000", u"4294967295", u"4294967296", u"FFFFFFFF", u"a",           u"F",  u"g",
    u"_",    u"x",        u"\xD800",     u"\xDC00",     u"\xFF10",   u"luid_",       u"0x", u"70000",
};

bool is_decimal(char16_t c) { return c >= u'0' && c <= u'9'; }
bool is_hex(char16_t c) { return is_decimal(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
unsigned hex_value(char16_t c) {
    if (is_decimal(c)) return static_cast<unsigned>(c - u'0');
    return static_cast<unsigned>((c | 0x20) - u'a' + 10);
}

// The run of digits at `pos` as a number, judged on the digits as text: at most 8
// significant hexadecimal digits, or a decimal text that is not above "4294967295".
std::optional<std::uint32_t> reference_number(std::u16string_view name, std::size_t& pos, bool hex) {
    const std::size_t begin = pos;
    while (pos < name.size() && (hex ? is_hex(name[pos]) : is_decimal(name[pos]))) ++pos;
    if (pos == begin) return std::nullopt;
    std::u16string_view digits = name.substr(begin, pos - begin);
    while (digits.size() > 1 && digits.front() == u'0') digits.remove_prefix(1);
    if (hex && digits.size() > 8) return std::nullopt;
    if (!hex && (digits.size() > 10 || (digits.size() == 10 && digits > u"4294967295"))) return std::nullopt;
    std::uint64_t value = 0;
    for (const char16_t c : digits) value = value * (hex ? 16 : 10) + hex_value(c);
    return static_cast<std::uint32_t>(value);
}

std::optional<EngineKey> reference_parse(std::u16string_view name) {
    std::uint32_t fields[5] = {};
    constexpr std::u16string_view tokens[5] = {u"pid_", u"luid_0x", u"_0x", u"phys_", u"eng_"};
    constexpr bool hex[5] = {false, true, true, false, false};
    std::size_t pos = 0;
    for (int i = 0; i < 5; ++i) {
        const std::size_t found = name.find(tokens[i], pos);
        if (found == std::u16string_view::npos) return std::nullopt;
        pos = found + tokens[i].size();
        const std::optional<std::uint32_t> value = reference_number(name, pos, hex[i]);
        if (!value) return std::nullopt;
        fields[i] = *value;
    }
    return EngineKey{fields[0], fields[1], fields[2], static_cast<std::uint16_t>(fields[3]),
                     static_cast<std::uint16_t>(fields[4])};
}

// Serves one item whose name is the given units, placed right after the item.
class OneItemPdh final : public ondrivel::Pdh {
public:
    std::vector<char16_t> units;
    bool terminated = true;
    ondrivel::RawCounterArray array;

    ondrivel::PdhQueryResult open_query() override { return {}; }
    ondrivel::PdhCounterResult add_english_counter(ondrivel::PdhQueryHandle, std::u16string_view) override { return {}; }
    std::uint32_t collect_query_data(ondrivel::PdhQueryHandle) override { return ondrivel::PDH_OK; }
    ondrivel::PdhFormattedDouble formatted_double(ondrivel::PdhCounterHandle, std::uint32_t) override { return {}; }
    std::uint32_t close_query(ondrivel::PdhQueryHandle) override { return ondrivel::PDH_OK; }
    std::uint32_t raw_counter_array(ondrivel::PdhCounterHandle, std::uint32_t& size, std::uint32_t& count,
                                    std::uint64_t* buffer) override {
        ondrivel::RawCounterItem item{};
        item.first_value = 1;
        array.clear();
        array.add(std::u16string_view(units.data(), units.size()), item, terminated);
        const std::size_t needed = array.byte_size();
        if (size < needed) {
            size = static_cast<std::uint32_t>(needed);
            return ondrivel::PDH_MORE_DATA_CODE;
        }
        ondrivel::encode_raw_counter_array(array, buffer);
        // What lies past the returned size must not matter: make it look like a longer name.
        auto* name = reinterpret_cast<char16_t*>(reinterpret_cast<unsigned char*>(buffer) + sizeof(ondrivel::RawCounterItem));
        for (std::size_t i = array.names.size(); (sizeof(ondrivel::RawCounterItem) + (i + 1) * 2) <= size; ++i) name[i] = u'7';
        size = static_cast<std::uint32_t>(needed);
        count = 1;
        return ondrivel::PDH_OK;
    }
};

void check_in_array(const std::u16string& name, bool terminated) {
    static ondrivel::sim::SimWindows system;
    static OneItemPdh pdh;
    const ondrivel::Platform platform{system, system, pdh, system, system, system, system};
    pdh.units.assign(name.begin(), name.end());
    pdh.terminated = terminated;
    ondrivel::EngineSampler sampler;
    sampler.pdh_counter = ondrivel::PdhCounterHandle{2};
    const bool collected = ondrivel::collect_engine_sample(platform, sampler).has_value();

    // The name as the array holds it: up to its first NUL, or unusable without one.
    std::optional<EngineKey> expected;
    const std::size_t nul = name.find(u'\0');
    if (nul != std::u16string::npos || terminated) {
        const std::u16string_view held = std::u16string_view(name).substr(0, nul);
        if (held.size() >= 5) expected = reference_parse(held);
    }
    check(collected == expected.has_value(), "collection succeeds exactly when its one name parses");
    if (expected) {
        check(sampler.current.size() == 1, "one sample for one name");
        check(sampler.current[0].key == *expected, "the array's name reads as the reference does");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::u16string name;
    if ((data[0] & 1) == 0) {
        for (std::size_t i = 1; i + 1 < size; i += 2) name.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    } else {
        for (std::size_t i = 1; i < size; ++i) name.append(TOKENS[data[i] % TOKENS.size()]);
    }
    // An exact-size heap copy, so that a read past the view is an overread the sanitizer sees.
    const std::vector<char16_t> exact(name.begin(), name.end());
    const std::optional<EngineKey> parsed = ondrivel::parse_instance_name(std::u16string_view(exact.data(), exact.size()));
    const std::optional<EngineKey> expected = reference_parse(name);
    check(parsed.has_value() == expected.has_value(), "accepts differently from the reference");
    if (parsed) check(*parsed == *expected, "reads different fields from the reference");
    check_in_array(name, (data[0] & 2) == 0);
    return 0;
}
