#pragma once
// How GoogleTest shows the program's value types when a comparison fails: "Point{3, -4}"
// instead of the raw bytes it prints for a type it does not know. Found by argument-dependent
// lookup, so each PrintTo sits in the namespace of its type. Every native test program gets
// this header through cmake/tests.cmake (forced include), so a test needs no include of its own.
#include <cstdint>
#include <ios>
#include <ostream>
#include <string_view>
#include <type_traits>

#include "adapters/adapters.hpp"
#include "common/types.hpp"
#include "engines/cpu_sampler.hpp"
#include "engines/engine_key.hpp"
#include "engines/engine_sampler.hpp"
#include "engines/gpu_sampler.hpp"
#include "engines/readings.hpp"
#include "platform/constants.hpp"
#include "platform/handles.hpp"
#include "platform/shell.hpp"
#include "platform/sim/sim.hpp"
#include "render/cells.hpp"
#include "render/draw.hpp"
#include "render/layout.hpp"
#include "tray/tray.hpp"

namespace ondrivel {

namespace print_detail {
// Writes `value` as 0x-prefixed hex of at least `digits` digits, leaving the stream's flags as they were.
inline void hex(std::ostream& out, std::uint64_t value, int digits) {
    const std::ios_base::fmtflags flags = out.flags();
    const char fill = out.fill('0');
    out << "0x" << std::hex << std::uppercase;
    out.width(digits);
    out << value;
    out.fill(fill);
    out.flags(flags);
}
// An enumeration value by its name, "Type::Name", from `values` and `names`, the same
// enumerators as a list and as its text ("A, B, C"); a value the list lacks as its number,
// "Type(7)".
template <class E, std::size_t N>
void enumeration(std::ostream& out, std::string_view type, E value, const E (&values)[N], std::string_view names) {
    for (const E listed : values) {
        const std::size_t comma = names.find(',');
        if (listed == value) {
            out << type << "::" << names.substr(0, comma);
            return;
        }
        names.remove_prefix(comma == std::string_view::npos ? names.size() : comma + 1);
        while (names.starts_with(' ')) names.remove_prefix(1);
    }
    out << type << "(" << +static_cast<std::underlying_type_t<E>>(value) << ")";
}
}  // namespace print_detail

// PrintTo for an enumeration, from its enumerators, each named once:
// ONDRIVEL_ENUM_PRINTER(Corner, BottomRight, BottomLeft, TopRight, TopLeft).
#define ONDRIVEL_ENUM_PRINTER(Type, ...)                                     \
    inline void PrintTo(Type value, std::ostream* out) {                     \
        using enum Type;                                                     \
        static constexpr Type VALUES[] = {__VA_ARGS__};                      \
        print_detail::enumeration(*out, #Type, value, VALUES, #__VA_ARGS__); \
    }

inline void PrintTo(const Point& p, std::ostream* out) { *out << "Point{" << p.x << ", " << p.y << "}"; }
inline void PrintTo(const Size& s, std::ostream* out) { *out << "Size{" << s.cx << ", " << s.cy << "}"; }
inline void PrintTo(const Rect& r, std::ostream* out) {
    *out << "Rect{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
inline void PrintTo(const TimePoint& t, std::ostream* out) {
    *out << "TimePoint{" << t.seconds << " s, " << t.nanoseconds << " ns}";
}
inline void PrintTo(const Luid& l, std::ostream* out) {
    *out << "Luid{";
    print_detail::hex(*out, l.low_part, 8);
    *out << ", " << l.high_part << "}";
}
inline void PrintTo(const Guid& g, std::ostream* out) {
    *out << "Guid{";
    print_detail::hex(*out, g.data1, 8);
    *out << "-";
    print_detail::hex(*out, g.data2, 4);
    *out << "-";
    print_detail::hex(*out, g.data3, 4);
    for (const std::uint8_t byte : g.data4) *out << " " << static_cast<unsigned>(byte);
    *out << "}";
}
// Every strong handle kind: its value in hex, "none" for 0.
template <class Tag>
void PrintTo(const Handle<Tag>& h, std::ostream* out) {
    if (!h) {
        *out << "Handle{none}";
        return;
    }
    *out << "Handle{";
    print_detail::hex(*out, h.value, 1);
    *out << "}";
}

inline void PrintTo(const EngineKey& k, std::ostream* out) {
    *out << "EngineKey{pid " << k.pid << ", luid ";
    print_detail::hex(*out, k.luid_high, 8);
    *out << "_";
    print_detail::hex(*out, k.luid_low, 8);
    *out << ", phys " << k.phys << ", eng " << k.eng << "}";
}
inline void PrintTo(const PackedKey& k, std::ostream* out) {
    *out << "PackedKey{";
    print_detail::hex(*out, k.high, 16);
    *out << ", ";
    print_detail::hex(*out, k.low, 16);
    *out << "}";
}
inline void PrintTo(const EngineSample& s, std::ostream* out) {
    PrintTo(s.key, out);
    *out << " running " << s.running_time;
}
inline void PrintTo(const MemoryReading& m, std::ostream* out) {
    *out << "MemoryReading{used " << m.used << ", total " << m.total << "}";
}
inline void PrintTo(const Bgra& p, std::ostream* out) {
    *out << "Bgra{b " << unsigned{p.blue} << ", g " << unsigned{p.green} << ", r " << unsigned{p.red} << ", a "
         << unsigned{p.alpha} << "}";
}
inline void PrintTo(const DrawnCell& c, std::ostream* out) {
    *out << "DrawnCell{\"" << c.text << "\", ";
    print_detail::hex(*out, c.color, 6);
    *out << "}";
}
inline void PrintTo(const DiscoveryRetry& r, std::ostream* out) {
    *out << "DiscoveryRetry{interval " << r.interval << ", waited " << r.waited << ", misses " << r.misses << "}";
}

// Enumerations by name; a value outside the enumeration shows as its number.
ONDRIVEL_ENUM_PRINTER(Corner, BottomRight, BottomLeft, TopRight, TopLeft)
ONDRIVEL_ENUM_PRINTER(ReadingsChange, Relayout, Redraw)
ONDRIVEL_ENUM_PRINTER(CpuMethod, Utility, Time)
ONDRIVEL_ENUM_PRINTER(GpuMethod, Engines, Nodes)
ONDRIVEL_ENUM_PRINTER(AdapterKind, Unknown, HybridIntegrated, HybridDiscrete, Standalone)
ONDRIVEL_ENUM_PRINTER(UiLanguage, English, Japanese)
ONDRIVEL_ENUM_PRINTER(CellKind, Label, Value, Detail)
ONDRIVEL_ENUM_PRINTER(NotifyAction, Add, Modify, Delete, SetFocus, SetVersion)
ONDRIVEL_ENUM_PRINTER(DiscoveryOutcome, Complete, NoneToKeep, Incomplete)
ONDRIVEL_ENUM_PRINTER(IconAction, None, Toggle, Menu)

namespace sim {
inline void PrintTo(HandleKind k, std::ostream* out) { *out << "HandleKind{" << kind_name(k) << "}"; }
ONDRIVEL_ENUM_PRINTER(ShortBufferAnswer, MoreDataWithSize, MoreDataStaleSize, InvalidArgument)
ONDRIVEL_ENUM_PRINTER(EmptyArrayAnswer, NoItems, NoInstance, NoData)
ONDRIVEL_ENUM_PRINTER(ShortArrayCount, Needed, Unchanged)
ONDRIVEL_ENUM_PRINTER(GdiBatching, Batched, Immediate)
ONDRIVEL_ENUM_PRINTER(DisplayStateAtRegistration, None, SentInside, SentAfter)
ONDRIVEL_ENUM_PRINTER(OutputState, Available, Missing, Failing)
}  // namespace sim

#undef ONDRIVEL_ENUM_PRINTER

}  // namespace ondrivel
