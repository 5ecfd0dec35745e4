#pragma once
// The simulated Windows' fault modes, call log and handle tracking.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ondrivel::sim {

class SimWindows;

// Fault injection. Every port operation has a stable name "Area.operation" (see
// operation_names()). A failing call returns the operation's failure result (status code,
// none handle, false, nullopt, 0; void operations do nothing) and leaves outputs untouched.
struct FaultMode {
    std::uint32_t failures = 1;          // how many calls fail; ignored when `forever`
    bool forever = false;                // every call fails from the first failing one on
    std::uint32_t skip = 0;              // calls that still succeed before the first failure
    std::optional<std::int64_t> status;  // for status-code operations: the code to return instead of the default

    [[nodiscard]] static FaultMode once() { return {}; }
    [[nodiscard]] static FaultMode times(std::uint32_t n) { return {n, false, 0, std::nullopt}; }
    [[nodiscard]] static FaultMode always() { return {0, true, 0, std::nullopt}; }
    [[nodiscard]] FaultMode after(std::uint32_t successful_calls) const {
        FaultMode m = *this;
        m.skip = successful_calls;
        return m;
    }
    [[nodiscard]] FaultMode with_status(std::int64_t code) const {
        FaultMode m = *this;
        m.status = code;
        return m;
    }
};

// Default failure results of status-code operations:
//   Registry.get_value ERROR_FILE_NOT_FOUND; set_key_value, delete_key_value ERROR_ACCESS_DENIED;
//   Pdh.open_query PDH_MEMORY_ALLOCATION_FAILURE; add_english_counter PDH_CSTATUS_NO_OBJECT_CODE;
//   collect_query_data PDH_NO_DATA_CODE; formatted_double PDH_INVALID_DATA (cstatus
//   PDH_CSTATUS_INVALID_DATA_CODE); raw_counter_array PDH_INVALID_DATA; close_query PDH_INVALID_HANDLE;
//   every Kmt operation STATUS_UNSUCCESSFUL_CODE.

// Runs before a call of an operation, with the call's number (1 for the first call of that
// operation): a test's way to change the system's state between the program's calls.
using CallHook = std::function<void(SimWindows&, std::size_t call)>;

// Call log.
struct CallRecord {
    std::string_view name;  // "Area.operation"
    std::string args;       // short text of the arguments (empty while logging is off)
    bool injected = false;  // failed by fault injection
};

// Handles.
enum class HandleKind : std::uint8_t {
    Window,
    Dc,
    Font,
    Bitmap,
    Icon,
    Menu,
    PdhQuery,
    PdhCounter,
    Mutex,
    PowerNotify,
    WaitableTimer,
    Adapter,
};
[[nodiscard]] std::string_view kind_name(HandleKind kind);

struct HandleEntry {
    HandleKind kind = HandleKind::Window;
    bool live = true;
    std::string label;  // what it is, for the report
};

// Case-insensitive (ASCII) ordering, as the registry, PDH paths and class names compare.
struct NoCaseLess {
    using is_transparent = void;
    [[nodiscard]] bool operator()(std::u16string_view a, std::u16string_view b) const;
};

}  // namespace ondrivel::sim
