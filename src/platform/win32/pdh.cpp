// Performance Data Helper, from pdh.dll loaded at run time.
#include "platform/win32/areas.hpp"

#include <algorithm>

namespace ondrivel::win32 {

namespace {

// The portable record the engine sampler reads must be PDH_RAW_COUNTER_ITEM_W itself.
static_assert(sizeof(RawCounterItem) == sizeof(PDH_RAW_COUNTER_ITEM_W));
static_assert(offsetof(RawCounterItem, name) == offsetof(PDH_RAW_COUNTER_ITEM_W, szName));
static_assert(offsetof(RawCounterItem, cstatus) ==
              offsetof(PDH_RAW_COUNTER_ITEM_W, RawValue) + offsetof(PDH_RAW_COUNTER, CStatus));
static_assert(offsetof(RawCounterItem, timestamp_low) ==
              offsetof(PDH_RAW_COUNTER_ITEM_W, RawValue) + offsetof(PDH_RAW_COUNTER, TimeStamp));
static_assert(offsetof(RawCounterItem, first_value) ==
              offsetof(PDH_RAW_COUNTER_ITEM_W, RawValue) + offsetof(PDH_RAW_COUNTER, FirstValue));
static_assert(offsetof(RawCounterItem, second_value) ==
              offsetof(PDH_RAW_COUNTER_ITEM_W, RawValue) + offsetof(PDH_RAW_COUNTER, SecondValue));
static_assert(offsetof(RawCounterItem, multi_count) ==
              offsetof(PDH_RAW_COUNTER_ITEM_W, RawValue) + offsetof(PDH_RAW_COUNTER, MultiCount));
// The engine sampler hands over a buffer of 64-bit words; the items need no more alignment.
static_assert(alignof(PDH_RAW_COUNTER_ITEM_W) <= alignof(std::uint64_t));

// What a call returns when pdh.dll or one of its functions is missing: any non-zero
// status is a failure to the callers, and these say which.
constexpr std::uint32_t MISSING_MODULE = ERROR_MOD_NOT_FOUND;
constexpr std::uint32_t MISSING_ENTRY = ERROR_PROC_NOT_FOUND;

}  // namespace

std::uint32_t Win32Pdh::load() {
    if (!pdh_) {
        const HMODULE module = pdh_.emplace(L"pdh.dll").module();
        open_query_ = entry_point<OpenQueryFn>(module, "PdhOpenQueryW");
        add_english_counter_ = entry_point<AddEnglishCounterFn>(module, "PdhAddEnglishCounterW");
        collect_query_data_ = entry_point<CollectQueryDataFn>(module, "PdhCollectQueryData");
        get_formatted_counter_value_ = entry_point<GetFormattedCounterValueFn>(module, "PdhGetFormattedCounterValue");
        get_raw_counter_array_ = entry_point<GetRawCounterArrayWFn>(module, "PdhGetRawCounterArrayW");
        close_query_ = entry_point<CloseQueryFn>(module, "PdhCloseQuery");
    }
    return pdh_->module() == nullptr ? MISSING_MODULE : ERROR_SUCCESS;
}

PdhQueryResult Win32Pdh::open_query() {
    PdhQueryResult result;
    if ((result.status = load()) != ERROR_SUCCESS) return result;
    if (open_query_ == nullptr) {
        result.status = MISSING_ENTRY;
        return result;
    }
    PDH_HQUERY query = nullptr;
    result.status = static_cast<std::uint32_t>(open_query_(nullptr, 0, &query));
    if (result.status == ERROR_SUCCESS) result.query = to_handle<PdhQueryHandle>(query);
    return result;
}

PdhCounterResult Win32Pdh::add_english_counter(PdhQueryHandle query, std::u16string_view path) {
    PdhCounterResult result;
    if ((result.status = load()) != ERROR_SUCCESS) return result;
    if (add_english_counter_ == nullptr) {
        result.status = MISSING_ENTRY;
        return result;
    }
    const std::wstring terminated_path = terminated(path);
    PDH_HCOUNTER counter = nullptr;
    result.status =
        static_cast<std::uint32_t>(add_english_counter_(native<PDH_HQUERY>(query), terminated_path.c_str(), 0, &counter));
    if (result.status == ERROR_SUCCESS) result.counter = to_handle<PdhCounterHandle>(counter);
    return result;
}

std::uint32_t Win32Pdh::collect_query_data(PdhQueryHandle query) {
    if (const std::uint32_t status = load(); status != ERROR_SUCCESS) return status;
    if (collect_query_data_ == nullptr) return MISSING_ENTRY;
    return static_cast<std::uint32_t>(collect_query_data_(native<PDH_HQUERY>(query)));
}

PdhFormattedDouble Win32Pdh::formatted_double(PdhCounterHandle counter, std::uint32_t format) {
    PdhFormattedDouble result;
    if ((result.status = load()) != ERROR_SUCCESS) return result;
    if (get_formatted_counter_value_ == nullptr) {
        result.status = MISSING_ENTRY;
        return result;
    }
    PDH_FMT_COUNTERVALUE value{};
    result.status =
        static_cast<std::uint32_t>(get_formatted_counter_value_(native<PDH_HCOUNTER>(counter), format, nullptr, &value));
    if (result.status == ERROR_SUCCESS) {
        result.cstatus = value.CStatus;
        result.value = value.doubleValue;
    }
    return result;
}

std::uint32_t Win32Pdh::raw_counter_array(PdhCounterHandle counter, std::uint32_t& buffer_size_bytes, std::uint32_t& item_count,
                                          std::uint64_t* buffer) {
    if (const std::uint32_t status = load(); status != ERROR_SUCCESS) return status;
    if (get_raw_counter_array_ == nullptr) return MISSING_ENTRY;
    DWORD size = buffer == nullptr ? 0 : buffer_size_bytes;
    DWORD count = 0;
    const auto status = static_cast<std::uint32_t>(get_raw_counter_array_(
        native<PDH_HCOUNTER>(counter), &size, &count, size == 0 ? nullptr : reinterpret_cast<PPDH_RAW_COUNTER_ITEM_W>(buffer)));
    if (status == ERROR_SUCCESS) {
        buffer_size_bytes = size;
        item_count = count;
    } else if (status == static_cast<std::uint32_t>(PDH_MORE_DATA_CODE)) {
        buffer_size_bytes = size;  // the size needed
    }
    return status;
}

std::uint32_t Win32Pdh::close_query(PdhQueryHandle query) {
    if (const std::uint32_t status = load(); status != ERROR_SUCCESS) return status;
    if (close_query_ == nullptr) return MISSING_ENTRY;
    return static_cast<std::uint32_t>(close_query_(native<PDH_HQUERY>(query)));
}

}  // namespace ondrivel::win32
