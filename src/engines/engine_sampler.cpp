#include "engines/engine_sampler.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "engines/engine_key.hpp"

namespace ondrivel {

namespace {

constexpr std::size_t MIN_NAME_UNITS = 5;
constexpr std::size_t SLACK_WORDS = 64;
constexpr int MAX_ARRAY_CALLS = 3;

// Position just past the first occurrence of `token` in [p, end), or null. With
// `StopAtNul` the text ends at its first NUL (a name inside PDH's buffer); otherwise a NUL
// is an ordinary unit. Tokens hold no NUL, so no match ever spans one.
template <bool StopAtNul, std::size_t N>
const char16_t* find_after(const char16_t* p, const char16_t* end, const char16_t (&token)[N]) {
    constexpr std::size_t length = N - 1;
    for (; static_cast<std::size_t>(end - p) >= length; ++p) {
        if (StopAtNul && *p == u'\0') return nullptr;
        if (*p == token[0] && std::memcmp(p, token, length * sizeof(char16_t)) == 0) return p + length;
    }
    return nullptr;
}

// The longest run of ASCII digits at `p` as an unsigned 32-bit number; false when the run
// is empty or the value passes 4,294,967,295. Advances `p` past the run.
inline bool parse_decimal(const char16_t*& p, const char16_t* end, std::uint32_t& out) {
    const char16_t* q = p;
    std::uint64_t value = 0;
    for (; q != end; ++q) {
        const unsigned digit = static_cast<unsigned>(*q) - u'0';
        if (digit > 9) break;
        value = value * 10 + digit;
        if (value > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    if (q == p) return false;
    p = q;
    out = static_cast<std::uint32_t>(value);
    return true;
}

// Value of each ASCII unit as a hexadecimal digit, NOT_HEX for every other unit. A table,
// because LUIDs mix letters and digits and a branch per class would mispredict.
constexpr std::uint8_t NOT_HEX = 0xFF;
constexpr std::array<std::uint8_t, 128> HEX_VALUES = [] {
    std::array<std::uint8_t, 128> table{};
    for (std::uint8_t& entry : table) entry = NOT_HEX;
    for (int c = 0; c < 10; ++c) table[static_cast<std::size_t>('0' + c)] = static_cast<std::uint8_t>(c);
    for (int c = 0; c < 6; ++c) {
        table[static_cast<std::size_t>('a' + c)] = static_cast<std::uint8_t>(10 + c);
        table[static_cast<std::size_t>('A' + c)] = static_cast<std::uint8_t>(10 + c);
    }
    return table;
}();

inline unsigned hex_value(char16_t c) { return c < HEX_VALUES.size() ? HEX_VALUES[c] : NOT_HEX; }

// The longest run of hexadecimal digits at `p`; leading zeros are unlimited, a ninth
// significant digit rejects. Surrogates and all other non-ASCII units are no digits.
bool parse_hex(const char16_t*& p, const char16_t* end, std::uint32_t& out) {
    const char16_t* q = p;
    std::uint32_t value = 0;
    for (; q != end; ++q) {
        const unsigned digit = hex_value(*q);
        if (digit == NOT_HEX) break;
        if (value > 0x0FFFFFFFu) return false;
        value = value * 16 + digit;
    }
    if (q == p) return false;
    p = q;
    out = value;
    return true;
}

// The general reading: the five fields in order, each token searched from where the
// previous field ended. `stop` comes back just past the engine number.
template <bool StopAtNul>
std::optional<EngineKey> parse_fields(const char16_t* p, const char16_t* end, const char16_t*& stop) {
    std::uint32_t pid = 0, high = 0, low = 0, phys = 0, eng = 0;
    if (!(p = find_after<StopAtNul>(p, end, u"pid_")) || !parse_decimal(p, end, pid)) return std::nullopt;
    if (!(p = find_after<StopAtNul>(p, end, u"luid_0x")) || !parse_hex(p, end, high)) return std::nullopt;
    if (!(p = find_after<StopAtNul>(p, end, u"_0x")) || !parse_hex(p, end, low)) return std::nullopt;
    if (!(p = find_after<StopAtNul>(p, end, u"phys_")) || !parse_decimal(p, end, phys)) return std::nullopt;
    if (!(p = find_after<StopAtNul>(p, end, u"eng_")) || !parse_decimal(p, end, eng)) return std::nullopt;
    stop = p;
    return EngineKey{pid, high, low, static_cast<std::uint16_t>(phys & 0xFFFFu), static_cast<std::uint16_t>(eng & 0xFFFFu)};
}

// ---------------------------------------------------------------------------------------
// The quick reading of names as the system writes them,
//   pid_<decimal>_luid_0x<8 digits 0-9 A-F>_0x<8 digits 0-9 A-F>_phys_<decimal>_eng_<decimal>...
// Every token stands where the general reading finds it first and every hexadecimal run
// ends at the '_' after it, so both readings give the same key; any other name goes to
// the general reading. Four units are compared at a time, as the 16-bit lanes of one
// little-endian 64-bit word.

constexpr std::uint64_t LANES = 0x0001000100010001;
constexpr std::uint64_t TOP_BITS = 0x8000 * LANES;  // the top bit of every lane

inline std::uint64_t load_lanes(const char16_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// `count` (at most four) units of `text` from `from`, as the low lanes of a word.
template <std::size_t N>
constexpr std::uint64_t lanes_of(const char16_t (&text)[N], std::size_t from, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i) word |= static_cast<std::uint64_t>(text[from + i]) << (16 * i);
    return word;
}
constexpr std::uint64_t low_lanes(std::size_t count) { return count >= 4 ? ~std::uint64_t{0} : (std::uint64_t{1} << (16 * count)) - 1; }

// Four units as four hexadecimal digits written as the system writes them ('0'-'9',
// 'A'-'F'), the first most significant; false otherwise (the general reading then decides).
// Per 16-bit lane: the digit's value is the low nibble, plus 9 for a letter (bit 6 set);
// writing that value back as a digit must give the unit itself, which rejects everything
// that is not one of the sixteen.
inline bool four_hex_digits(std::uint64_t x, std::uint32_t& out) {
    const std::uint64_t value = ((x & 0x000F * LANES) + ((x >> 6) & LANES) * 9) & 0x000F * LANES;
    const std::uint64_t letter = ((value + 6 * LANES) & 0x0010 * LANES) >> 4;  // 1 where the value is 10 or more
    if (value + 0x30 * LANES + letter * 7 != x) return false;
    // The multiply gathers the four lane values into bits 48-63, first lane on top; its
    // other products land below bit 48 without overlapping, so nothing carries into them.
    out = static_cast<std::uint32_t>((value * (1ULL << 60 | 1ULL << 40 | 1ULL << 20 | 1ULL)) >> 48);
    return true;
}

inline bool eight_hex_digits(const char16_t* p, std::uint32_t& out) {
    std::uint32_t high = 0, low = 0;
    if (!four_hex_digits(load_lanes(p), high) || !four_hex_digits(load_lanes(p + 4), low)) return false;
    out = high << 16 | low;
    return true;
}

bool parse_canonical(const char16_t* p, const char16_t* end, EngineKey& key, const char16_t*& stop) {
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else {
        // After the process id: "_luid_0x", 8 digits, "_0x", 8 digits, "_phys_", a digit, "_eng_", a digit.
        constexpr std::ptrdiff_t AFTER_PID = 40;
        std::uint32_t pid = 0, high = 0, low = 0, phys = 0, eng = 0;
        if (end - p < 4 || load_lanes(p) != lanes_of(u"pid_", 0, 4)) return false;
        const char16_t* q = p + 4;
        if (!parse_decimal(q, end, pid) || end - q < AFTER_PID) return false;
        if (load_lanes(q) != lanes_of(u"_luid_0x", 0, 4) || load_lanes(q + 4) != lanes_of(u"_luid_0x", 4, 4)) return false;
        if (!eight_hex_digits(q + 8, high)) return false;
        if ((load_lanes(q + 16) & low_lanes(3)) != lanes_of(u"_0x", 0, 3)) return false;
        if (!eight_hex_digits(q + 19, low)) return false;
        if (load_lanes(q + 27) != lanes_of(u"_phys_", 0, 4) || (load_lanes(q + 31) & low_lanes(2)) != lanes_of(u"_phys_", 4, 2)) {
            return false;
        }
        q += 33;
        if (!parse_decimal(q, end, phys) || end - q < 6) return false;
        if (load_lanes(q) != lanes_of(u"_eng_", 0, 4) || q[4] != u'_') return false;
        q += 5;
        if (!parse_decimal(q, end, eng)) return false;
        key = EngineKey{pid, high, low, static_cast<std::uint16_t>(phys & 0xFFFFu), static_cast<std::uint16_t>(eng & 0xFFFFu)};
        stop = q;
        return true;
    }
}

// The first NUL in [p, end), or `end`. Four units a word: subtracting 1 from each lane
// sets the top bit of a zero lane whose own top bit was clear; lanes above a zero lane may
// be flagged too, but the lowest flagged lane is always the first zero one.
inline const char16_t* find_nul(const char16_t* p, const char16_t* end) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; end - p >= 4; p += 4) {
            const std::uint64_t x = load_lanes(p);
            const std::uint64_t zero_lanes = (x - LANES) & ~x & TOP_BITS;
            if (zero_lanes != 0) return p + std::countr_zero(zero_lanes) / 16;
        }
    }
    while (p != end && *p != u'\0') ++p;
    return p;
}

// The quick reading, or the general one; see parse_fields for `StopAtNul` and `stop`.
template <bool StopAtNul>
std::optional<EngineKey> parse_name(const char16_t* p, const char16_t* end, const char16_t*& stop) {
    EngineKey key;
    if (parse_canonical(p, end, key, stop)) return key;
    return parse_fields<StopAtNul>(p, end, stop);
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
        // Only the three fields the sampler reads.
        const unsigned char* const at = region + static_cast<std::size_t>(i) * sizeof(RawCounterItem);
        const char16_t* item_name = nullptr;
        std::uint32_t cstatus = 0;
        std::int64_t first_value = 0;
        std::memcpy(&item_name, at + offsetof(RawCounterItem, name), sizeof item_name);
        std::memcpy(&cstatus, at + offsetof(RawCounterItem, cstatus), sizeof cstatus);
        std::memcpy(&first_value, at + offsetof(RawCounterItem, first_value), sizeof first_value);
        if (cstatus > PDH_CSTATUS_NEW_DATA_CODE || item_name == nullptr) continue;

        // The name must start inside the region, on a unit boundary, and end there too.
        const auto address = reinterpret_cast<std::uintptr_t>(item_name);
        if (address < region_begin) continue;
        const std::uintptr_t offset = address - region_begin;
        if (offset >= region_bytes || offset % sizeof(char16_t) != 0) continue;
        // One pass: the fields are read up to the name's NUL, then the rest of the name is
        // walked to find that NUL inside the region.
        const char16_t* const name = units + offset / sizeof(char16_t);
        const char16_t* const region_end = units + region_units;
        const char16_t* stop = name;
        const std::optional<EngineKey> key = parse_name<true>(name, region_end, stop);
        if (!key) continue;
        stop = find_nul(stop, region_end);
        if (stop == region_end) continue;
        // (A name that parses is far longer than the 5-unit minimum.)
        if (static_cast<std::size_t>(stop - name) < MIN_NAME_UNITS) continue;
        out.push_back(EngineSample{*key, first_value});
    }
    return true;
}

}  // namespace

std::optional<EngineKey> parse_instance_name(std::u16string_view name) {
    const char16_t* stop = nullptr;
    return parse_name<false>(name.data(), name.data() + name.size(), stop);
}

bool collect_engine_sample(const Platform& platform, EngineSampler& sampler) {
    if (platform.pdh.collect_query_data(sampler.pdh_query.get()) != PDH_OK) return false;

    // The kept buffer first. When it is too small, PDH answers PDH_MORE_DATA_CODE with a size
    // that must not be relied on, or on some releases PDH_INVALID_ARGUMENT_CODE; only a size of
    // 0 (and no buffer) is answered with the size needed. So then: ask with 0, grow to that
    // answer plus slack, so that a few new instances fit next time, and fetch again.
    bool ask_size = sampler.raw_buffer.empty();
    bool answered = false;
    std::uint32_t status = PDH_OK;
    std::uint32_t size = 0;
    std::uint32_t count = 0;
    for (int call = 0; call < MAX_ARRAY_CALLS && !answered; ++call) {
        count = 0;
        if (ask_size) {
            size = 0;
            status = platform.pdh.raw_counter_array(sampler.pdh_counter, size, count, nullptr);
            if (status == PDH_MORE_DATA_CODE) {
                const std::size_t words = (static_cast<std::size_t>(size) + 7) / 8 + SLACK_WORDS;
                sampler.raw_buffer.resize(std::max(sampler.raw_buffer.size(), words));
                ask_size = false;
            } else {
                answered = true;
            }
        } else {
            size = buffer_bytes(sampler.raw_buffer);
            status = platform.pdh.raw_counter_array(sampler.pdh_counter, size, count, sampler.raw_buffer.data());
            ask_size = status == PDH_MORE_DATA_CODE || status == PDH_INVALID_ARGUMENT_CODE;
            answered = !ask_size;
        }
    }
    // Still too small after the last call: failed, and the next collection starts larger.
    if (!answered) return false;

    sampler.current.clear();
    if (status == PDH_CSTATUS_NO_INSTANCE_CODE || status == PDH_NO_DATA_CODE) return true;
    if (status != PDH_OK) return false;
    // Success without a buffer can only mean no instances.
    if (ask_size) return count == 0;

    if (!append_items(sampler.raw_buffer, size, count, sampler.current)) return false;
    if (count > 0 && sampler.current.empty()) return false;

    sort_unique_by_key(sampler.current, sampler.sort_buffer, sampler.sort_order);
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
    sampler.sort_buffer = {};
    sampler.sort_order = {};
    sampler.last_sample_time.reset();
}

}  // namespace ondrivel

namespace ondrivel {

namespace {

constexpr std::size_t RADIX_MIN_SAMPLES = 64;

// Byte `index` of the key, 0 the lowest of its 16.
inline unsigned key_byte(const PackedKey& key, unsigned index) {
    const std::uint64_t half = index < 8 ? key.low : key.high;
    return static_cast<unsigned>(half >> ((index % 8) * 8)) & 0xFFu;
}

// Fills order[0, n) with the positions of `samples` in ascending key order, using
// order[n, 2n) as working space. Least-significant-byte-first radix sort with one pass per
// key byte that is not the same in every sample: real keys differ in a few bytes only
// (process ids, the low LUID part, the engine number), so this is a handful of linear
// passes where a comparison sort would need log2(n) of them.
void sorting_order(const std::vector<EngineSample>& samples, std::vector<std::uint32_t>& order) {
    const std::size_t n = samples.size();
    order.resize(2 * n);
    std::uint32_t* from = order.data();
    std::uint32_t* to = order.data() + n;
    for (std::size_t i = 0; i < n; ++i) from[i] = static_cast<std::uint32_t>(i);

    if (n < RADIX_MIN_SAMPLES) {
        std::sort(from, from + n, [&](std::uint32_t a, std::uint32_t b) { return key_less(pack_key(samples[a].key), pack_key(samples[b].key)); });
        return;
    }

    std::uint64_t any_high = 0, all_high = ~std::uint64_t{0}, any_low = 0, all_low = ~std::uint64_t{0};
    for (const EngineSample& sample : samples) {
        const PackedKey key = pack_key(sample.key);
        any_high |= key.high;
        all_high &= key.high;
        any_low |= key.low;
        all_low &= key.low;
    }
    const PackedKey varying{any_high & ~all_high, any_low & ~all_low};
    unsigned passes[16];
    unsigned pass_count = 0;
    for (unsigned index = 0; index < 16; ++index) {
        if (key_byte(varying, index) != 0) passes[pass_count++] = index;
    }

    std::uint32_t counts[16][256] = {};
    for (const EngineSample& sample : samples) {
        const PackedKey key = pack_key(sample.key);
        for (unsigned pass = 0; pass < pass_count; ++pass) ++counts[pass][key_byte(key, passes[pass])];
    }
    for (unsigned pass = 0; pass < pass_count; ++pass) {
        std::uint32_t offset = 0;
        for (std::uint32_t& count : counts[pass]) offset += std::exchange(count, offset);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t position = from[i];
            to[counts[pass][key_byte(pack_key(samples[position].key), passes[pass])]++] = position;
        }
        std::swap(from, to);
    }
    if (from != order.data()) std::copy(from, from + n, order.data());
}

bool sorted_by_key(const std::vector<EngineSample>& samples) {
    return std::is_sorted(samples.begin(), samples.end(),
                          [](const EngineSample& a, const EngineSample& b) { return key_less(pack_key(a.key), pack_key(b.key)); });
}

void gather(const std::vector<EngineSample>& samples, const std::vector<std::uint32_t>& order, std::vector<EngineSample>& out) {
    out.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = samples[order[i]];
}

}  // namespace

void sort_unique_by_key(std::vector<EngineSample>& samples, std::vector<EngineSample>& scratch, std::vector<std::uint32_t>& order) {
    if (!sorted_by_key(samples)) {
        // PDH lists the same instances in the same order tick after tick: last time's
        // sorting order usually sorts this collection too, which one pass confirms.
        bool sorted = false;
        if (order.size() == 2 * samples.size()) {
            gather(samples, order, scratch);
            sorted = sorted_by_key(scratch);
        }
        if (!sorted) {
            sorting_order(samples, order);
            gather(samples, order, scratch);
        }
        samples.swap(scratch);
    }
    const auto same = [](const EngineSample& a, const EngineSample& b) { return a.key == b.key; };
    samples.erase(std::unique(samples.begin(), samples.end(), same), samples.end());
}

}  // namespace ondrivel
