#pragma once
// Performance Data Helper (pdh).
// The rules every backend keeps are in platform/platform.hpp.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/handles.hpp"

namespace ondrivel {

// PDH_STATUS codes and formats the program compares against.
inline constexpr std::uint32_t PDH_OK = 0;  // ERROR_SUCCESS
inline constexpr std::uint32_t PDH_CSTATUS_VALID_DATA_CODE = 0;
inline constexpr std::uint32_t PDH_CSTATUS_NEW_DATA_CODE = 1;
inline constexpr std::uint32_t PDH_CSTATUS_INVALID_DATA_CODE = 0xC0000BBA;
inline constexpr std::uint32_t PDH_CSTATUS_NO_INSTANCE_CODE = 0x800007D1;
inline constexpr std::uint32_t PDH_MORE_DATA_CODE = 0x800007D2;
inline constexpr std::uint32_t PDH_NO_DATA_CODE = 0x800007D5;
inline constexpr std::uint32_t PDH_CSTATUS_NO_OBJECT_CODE = 0xC0000BB8;
inline constexpr std::uint32_t PDH_CSTATUS_NO_COUNTER_CODE = 0xC0000BB9;
inline constexpr std::uint32_t PDH_INVALID_ARGUMENT_CODE = 0xC0000BBD;
inline constexpr std::uint32_t PDH_FMT_DOUBLE_FLAG = 0x00000200;
inline constexpr std::uint32_t PDH_FMT_NOCAP100_FLAG = 0x00008000;

// The layout of PDH_RAW_COUNTER_ITEM_W on x86-64, which PdhGetRawCounterArrayW writes at
// the start of its buffer (the names are stored in the same buffer, after the items).
struct RawCounterItem {
    const char16_t* name;         // szName
    std::uint32_t cstatus;        // RawValue.CStatus
    std::uint32_t timestamp_low;  // RawValue.TimeStamp
    std::uint32_t timestamp_high;
    std::uint32_t padding;
    std::int64_t first_value;   // RawValue.FirstValue
    std::int64_t second_value;  // RawValue.SecondValue
    std::uint32_t multi_count;  // RawValue.MultiCount
    std::uint32_t padding2;
};
static_assert(sizeof(void*) == 8, "the program is built for 64-bit targets only");
static_assert(sizeof(RawCounterItem) == 48);
static_assert(offsetof(RawCounterItem, cstatus) == 8);
static_assert(offsetof(RawCounterItem, first_value) == 24);

struct PdhQueryResult {
    std::uint32_t status = 0;
    PdhQueryHandle query;
};
struct PdhCounterResult {
    std::uint32_t status = 0;
    PdhCounterHandle counter;
};
struct PdhFormattedDouble {
    std::uint32_t status = 0;   // the function's result
    std::uint32_t cstatus = 0;  // PDH_FMT_COUNTERVALUE.CStatus
    double value = 0.0;         // PDH_FMT_COUNTERVALUE.doubleValue
};

class Pdh {
public:
    virtual ~Pdh() = default;
    // PdhOpenQueryW(NULL, 0, &query).
    [[nodiscard]] virtual PdhQueryResult open_query() = 0;
    // PdhAddEnglishCounterW(query, path, 0, &counter).
    [[nodiscard]] virtual PdhCounterResult add_english_counter(PdhQueryHandle query, std::u16string_view path) = 0;
    // PdhCollectQueryData(query).
    virtual std::uint32_t collect_query_data(PdhQueryHandle query) = 0;
    // PdhGetFormattedCounterValue(counter, format, NULL, &value).
    [[nodiscard]] virtual PdhFormattedDouble formatted_double(PdhCounterHandle counter, std::uint32_t format) = 0;
    // PdhGetRawCounterArrayW(counter, &size, &count, buffer): `buffer` is NULL when
    // `buffer_size_bytes` is 0. Asked with 0, PDH_MORE_DATA_CODE and the size needed come back;
    // a buffer that is not empty but too small gets PDH_MORE_DATA_CODE with a size not to be
    // relied on, or on some releases PDH_INVALID_ARGUMENT_CODE. On success `item_count`
    // RawCounterItem records start the buffer and `buffer_size_bytes` is the size used.
    virtual std::uint32_t raw_counter_array(PdhCounterHandle counter, std::uint32_t& buffer_size_bytes, std::uint32_t& item_count,
                                            std::uint64_t* buffer) = 0;
    // PdhCloseQuery(query): the query and its counters are released.
    virtual std::uint32_t close_query(PdhQueryHandle query) = 0;
};

// Owners of the handles the program keeps beyond one call.
namespace detail {
inline void close_pdh_query(Pdh& pdh, PdhQueryHandle h) { (void)pdh.close_query(h); }
}  // namespace detail

using UniquePdhQuery = Unique<PdhQueryHandle, Pdh, &detail::close_pdh_query>;

}  // namespace ondrivel
