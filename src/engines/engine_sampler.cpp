#include "engines/engine_sampler.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engines/engine_key.hpp"

namespace ondrivel {

namespace {

constexpr std::size_t MIN_NAME_UNITS = 5;
constexpr std::size_t SLACK_WORDS = 64;
constexpr int MAX_ARRAY_CALLS = 3;

// Position just past the first occurrence of `token` in name[from..], or nothing.
std::optional<std::size_t> find_after(std::u16string_view name, std::size_t from, std::u16string_view token) {
    if (name.size() < token.size()) return std::nullopt;
    const std::size_t last = name.size() - token.size();
    for (std::size_t i = from; i <= last; ++i) {
        if (name[i] != token[0]) continue;
        std::size_t k = 1;
        while (k < token.size() && name[i + k] == token[k]) ++k;
        if (k == token.size()) return i + token.size();
    }
    return std::nullopt;
}

// The longest run of ASCII digits at `pos` as an unsigned 32-bit number; nothing when the
// run is empty or the value passes 4,294,967,295. Advances `pos` past the run.
std::optional<std::uint32_t> parse_decimal(std::u16string_view name, std::size_t& pos) {
    const std::size_t begin = pos;
    std::uint64_t value = 0;
    while (pos < name.size() && name[pos] >= u'0' && name[pos] <= u'9') {
        value = value * 10 + static_cast<std::uint64_t>(name[pos] - u'0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        ++pos;
    }
    if (pos == begin) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

int hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The longest run of hexadecimal digits at `pos`; leading zeros are unlimited, a ninth
// significant digit rejects.
std::optional<std::uint32_t> parse_hex(std::u16string_view name, std::size_t& pos) {
    const std::size_t begin = pos;
    std::uint32_t value = 0;
    while (pos < name.size()) {
        const int digit = hex_digit(name[pos]);
        if (digit < 0) break;
        if (value > 0x0FFFFFFFu) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
        ++pos;
    }
    if (pos == begin) return std::nullopt;
    return value;
}

std::uint32_t buffer_bytes(const std::vector<std::uint64_t>& buffer) {
    const std::size_t bytes = buffer.size() * sizeof(std::uint64_t);
    return bytes > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(bytes);
}

// Appends the samples of the items PDH returned, trusting the array only as far as the
// returned size and the buffer agree. False when the item array itself does not fit.
bool append_items(const std::vector<std::uint64_t>& buffer, std::uint32_t returned_bytes, std::uint32_t item_count,
                  std::vector<EngineSample>& out) {
    const std::size_t region_bytes = std::min<std::size_t>(returned_bytes, buffer.size() * sizeof(std::uint64_t));
    if (static_cast<std::uint64_t>(item_count) * sizeof(RawCounterItem) > region_bytes) return false;

    const auto* region = reinterpret_cast<const unsigned char*>(buffer.data());
    const auto* units = reinterpret_cast<const char16_t*>(buffer.data());
    const auto region_begin = reinterpret_cast<std::uintptr_t>(region);
    const std::size_t region_units = region_bytes / sizeof(char16_t);

    for (std::uint32_t i = 0; i < item_count; ++i) {
        RawCounterItem item;
        std::memcpy(&item, region + static_cast<std::size_t>(i) * sizeof(RawCounterItem), sizeof item);
        if (item.cstatus > PDH_CSTATUS_NEW_DATA || item.name == nullptr) continue;

        // The name must start inside the region, on a unit boundary, and end there too.
        const auto address = reinterpret_cast<std::uintptr_t>(item.name);
        if (address < region_begin) continue;
        const std::uintptr_t offset = address - region_begin;
        if (offset >= region_bytes || offset % sizeof(char16_t) != 0) continue;
        const std::size_t first = offset / sizeof(char16_t);
        std::size_t end = first;
        while (end < region_units && units[end] != u'\0') ++end;
        if (end == region_units) continue;
        const std::u16string_view name(units + first, end - first);
        if (name.size() < MIN_NAME_UNITS) continue;

        const std::optional<EngineKey> key = parse_instance_name(name);
        if (!key) continue;
        out.push_back(EngineSample{*key, item.first_value});
    }
    return true;
}

}  // namespace

std::optional<EngineKey> parse_instance_name(std::u16string_view name) {
    EngineKey key;
    std::optional<std::size_t> pos = find_after(name, 0, u"pid_");
    if (!pos) return std::nullopt;
    const std::optional<std::uint32_t> pid = parse_decimal(name, *pos);
    if (!pid) return std::nullopt;

    pos = find_after(name, *pos, u"luid_0x");
    if (!pos) return std::nullopt;
    const std::optional<std::uint32_t> high = parse_hex(name, *pos);
    if (!high) return std::nullopt;

    pos = find_after(name, *pos, u"_0x");
    if (!pos) return std::nullopt;
    const std::optional<std::uint32_t> low = parse_hex(name, *pos);
    if (!low) return std::nullopt;

    pos = find_after(name, *pos, u"phys_");
    if (!pos) return std::nullopt;
    const std::optional<std::uint32_t> phys = parse_decimal(name, *pos);
    if (!phys) return std::nullopt;

    pos = find_after(name, *pos, u"eng_");
    if (!pos) return std::nullopt;
    const std::optional<std::uint32_t> eng = parse_decimal(name, *pos);
    if (!eng) return std::nullopt;

    key.pid = *pid;
    key.luid_high = *high;
    key.luid_low = *low;
    key.phys = static_cast<std::uint16_t>(*phys & 0xFFFFu);
    key.eng = static_cast<std::uint16_t>(*eng & 0xFFFFu);
    return key;
}

bool collect_engine_sample(const Platform& platform, EngineSampler& sampler) {
    if (platform.pdh.collect_query_data(sampler.pdh_query.get()) != PDH_OK) return false;

    std::uint32_t status = PDH_MORE_DATA;
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    for (int call = 0; call < MAX_ARRAY_CALLS && status == PDH_MORE_DATA; ++call) {
        size = buffer_bytes(sampler.raw_buffer);
        count = 0;
        status = platform.pdh.raw_counter_array(sampler.pdh_counter, size, count,
                                                sampler.raw_buffer.empty() ? nullptr : sampler.raw_buffer.data());
        if (status == PDH_MORE_DATA) {
            // Room for what PDH asked for, plus slack so that a few new instances fit next time.
            sampler.raw_buffer.resize((static_cast<std::size_t>(size) + 7) / 8 + SLACK_WORDS);
        }
    }
    if (status == PDH_MORE_DATA) return false;

    sampler.current.clear();
    if (status == PDH_CSTATUS_NO_INSTANCE || status == PDH_NO_DATA) return true;
    if (status != PDH_OK) return false;

    if (!append_items(sampler.raw_buffer, size, count, sampler.current)) return false;
    if (count > 0 && sampler.current.empty()) return false;

    sort_unique_by_key(sampler.current);
    return true;
}

std::optional<EngineSampler> open_engine_sampler(const Platform& platform) {
    const PdhQueryResult opened = platform.pdh.open_query();
    if (opened.status != PDH_OK || !opened.query) return std::nullopt;
    UniquePdhQuery query(platform.pdh, opened.query);
    const PdhCounterResult added = platform.pdh.add_english_counter(query.get(), ENGINE_COUNTER_PATH);
    if (added.status != PDH_OK) return std::nullopt;  // the query closes with its owner

    EngineSampler sampler;
    sampler.pdh_query = std::move(query);
    sampler.pdh_counter = added.counter;
    if (!collect_engine_sample(platform, sampler)) {
        close_engine_sampler(sampler);
        return std::nullopt;
    }
    // The first collection is the reference of the first tick.
    sampler.previous.swap(sampler.current);
    sampler.last_sample_time = platform.kernel.monotonic_now();
    return sampler;
}

void restart_engine_baseline(const Platform& platform, EngineSampler& sampler) {
    if (collect_engine_sample(platform, sampler)) {
        sampler.previous.swap(sampler.current);
        sampler.last_sample_time = platform.kernel.monotonic_now();
    } else {
        sampler.previous.clear();
        sampler.last_sample_time.reset();
    }
}

void close_engine_sampler(EngineSampler& sampler) {
    sampler.pdh_query.reset();
    sampler.pdh_counter = {};
    sampler.raw_buffer = {};
    sampler.previous = {};
    sampler.current = {};
    sampler.totals = {};
    sampler.last_sample_time.reset();
}

}  // namespace ondrivel

namespace ondrivel {

void sort_unique_by_key(std::vector<EngineSample>& samples) {
    const auto less = [](const EngineSample& a, const EngineSample& b) { return key_less(pack_key(a.key), pack_key(b.key)); };
    // PDH tends to list the instances in the same order tick after tick; an ordered list
    // costs one pass here.
    if (!std::is_sorted(samples.begin(), samples.end(), less)) std::sort(samples.begin(), samples.end(), less);
    const auto same = [](const EngineSample& a, const EngineSample& b) { return a.key == b.key; };
    samples.erase(std::unique(samples.begin(), samples.end(), same), samples.end());
}

}  // namespace ondrivel
