#pragma once
// How GoogleTest shows the program's value types when a comparison fails: "Point{3, -4}"
// instead of the raw bytes it prints for a type it does not know. Found by argument-dependent
// lookup, so each PrintTo sits in the namespace of its type. Every native test program gets
// this header through cmake/tests.cmake (forced include), so a test needs no include of its own.
#include <cstdint>
#include <ios>
#include <ostream>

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
}  // namespace print_detail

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

// Enumerations by name; a value outside the enumeration shows as its number.
inline void PrintTo(Corner c, std::ostream* out) {
    switch (c) {
        case Corner::BottomRight:
            *out << "Corner::BottomRight";
            return;
        case Corner::BottomLeft:
            *out << "Corner::BottomLeft";
            return;
        case Corner::TopRight:
            *out << "Corner::TopRight";
            return;
        case Corner::TopLeft:
            *out << "Corner::TopLeft";
            return;
    }
    *out << "Corner(" << static_cast<std::uint32_t>(c) << ")";
}
inline void PrintTo(ReadingsChange c, std::ostream* out) {
    switch (c) {
        case ReadingsChange::Relayout:
            *out << "ReadingsChange::Relayout";
            return;
        case ReadingsChange::Redraw:
            *out << "ReadingsChange::Redraw";
            return;
    }
    *out << "ReadingsChange(" << static_cast<int>(c) << ")";
}
inline void PrintTo(CpuMethod m, std::ostream* out) {
    switch (m) {
        case CpuMethod::Utility:
            *out << "CpuMethod::Utility";
            return;
        case CpuMethod::Time:
            *out << "CpuMethod::Time";
            return;
    }
    *out << "CpuMethod(" << static_cast<int>(m) << ")";
}
inline void PrintTo(GpuMethod m, std::ostream* out) {
    switch (m) {
        case GpuMethod::Engines:
            *out << "GpuMethod::Engines";
            return;
        case GpuMethod::Nodes:
            *out << "GpuMethod::Nodes";
            return;
    }
    *out << "GpuMethod(" << static_cast<int>(m) << ")";
}
inline void PrintTo(AdapterKind k, std::ostream* out) {
    switch (k) {
        case AdapterKind::Unknown:
            *out << "AdapterKind::Unknown";
            return;
        case AdapterKind::HybridIntegrated:
            *out << "AdapterKind::HybridIntegrated";
            return;
        case AdapterKind::HybridDiscrete:
            *out << "AdapterKind::HybridDiscrete";
            return;
        case AdapterKind::Standalone:
            *out << "AdapterKind::Standalone";
            return;
    }
    *out << "AdapterKind(" << static_cast<int>(k) << ")";
}
inline void PrintTo(UiLanguage l, std::ostream* out) {
    switch (l) {
        case UiLanguage::English:
            *out << "UiLanguage::English";
            return;
        case UiLanguage::Japanese:
            *out << "UiLanguage::Japanese";
            return;
    }
    *out << "UiLanguage(" << static_cast<int>(l) << ")";
}
inline void PrintTo(CellKind k, std::ostream* out) {
    switch (k) {
        case CellKind::Label:
            *out << "CellKind::Label";
            return;
        case CellKind::Value:
            *out << "CellKind::Value";
            return;
        case CellKind::Detail:
            *out << "CellKind::Detail";
            return;
    }
    *out << "CellKind(" << static_cast<int>(k) << ")";
}
inline void PrintTo(NotifyAction a, std::ostream* out) {
    switch (a) {
        case NotifyAction::Add:
            *out << "NotifyAction::Add";
            return;
        case NotifyAction::Modify:
            *out << "NotifyAction::Modify";
            return;
        case NotifyAction::Delete:
            *out << "NotifyAction::Delete";
            return;
        case NotifyAction::SetFocus:
            *out << "NotifyAction::SetFocus";
            return;
        case NotifyAction::SetVersion:
            *out << "NotifyAction::SetVersion";
            return;
    }
    *out << "NotifyAction(" << static_cast<std::uint32_t>(a) << ")";
}

inline void PrintTo(DiscoveryOutcome v, std::ostream* out) {
    switch (v) {
        case DiscoveryOutcome::Complete:
            *out << "DiscoveryOutcome::Complete";
            return;
        case DiscoveryOutcome::NoneToKeep:
            *out << "DiscoveryOutcome::NoneToKeep";
            return;
        case DiscoveryOutcome::Incomplete:
            *out << "DiscoveryOutcome::Incomplete";
            return;
    }
    *out << "DiscoveryOutcome(" << static_cast<int>(v) << ")";
}
inline void PrintTo(const DiscoveryRetry& r, std::ostream* out) {
    *out << "DiscoveryRetry{interval " << r.interval << ", waited " << r.waited << ", misses " << r.misses << "}";
}
inline void PrintTo(IconAction v, std::ostream* out) {
    switch (v) {
        case IconAction::None:
            *out << "IconAction::None";
            return;
        case IconAction::Toggle:
            *out << "IconAction::Toggle";
            return;
        case IconAction::Menu:
            *out << "IconAction::Menu";
            return;
    }
    *out << "IconAction(" << static_cast<int>(v) << ")";
}

namespace sim {
inline void PrintTo(HandleKind k, std::ostream* out) { *out << "HandleKind{" << kind_name(k) << "}"; }
inline void PrintTo(ShortBufferAnswer v, std::ostream* out) {
    switch (v) {
        case ShortBufferAnswer::MoreDataWithSize:
            *out << "ShortBufferAnswer::MoreDataWithSize";
            return;
        case ShortBufferAnswer::MoreDataStaleSize:
            *out << "ShortBufferAnswer::MoreDataStaleSize";
            return;
        case ShortBufferAnswer::InvalidArgument:
            *out << "ShortBufferAnswer::InvalidArgument";
            return;
    }
    *out << "ShortBufferAnswer(" << static_cast<int>(v) << ")";
}
inline void PrintTo(EmptyArrayAnswer v, std::ostream* out) {
    switch (v) {
        case EmptyArrayAnswer::NoItems:
            *out << "EmptyArrayAnswer::NoItems";
            return;
        case EmptyArrayAnswer::NoInstance:
            *out << "EmptyArrayAnswer::NoInstance";
            return;
        case EmptyArrayAnswer::NoData:
            *out << "EmptyArrayAnswer::NoData";
            return;
    }
    *out << "EmptyArrayAnswer(" << static_cast<int>(v) << ")";
}
inline void PrintTo(ShortArrayCount v, std::ostream* out) {
    switch (v) {
        case ShortArrayCount::Needed:
            *out << "ShortArrayCount::Needed";
            return;
        case ShortArrayCount::Unchanged:
            *out << "ShortArrayCount::Unchanged";
            return;
    }
    *out << "ShortArrayCount(" << static_cast<int>(v) << ")";
}
inline void PrintTo(GdiBatching v, std::ostream* out) {
    switch (v) {
        case GdiBatching::Batched:
            *out << "GdiBatching::Batched";
            return;
        case GdiBatching::Immediate:
            *out << "GdiBatching::Immediate";
            return;
    }
    *out << "GdiBatching(" << static_cast<int>(v) << ")";
}
inline void PrintTo(DisplayStateAtRegistration v, std::ostream* out) {
    switch (v) {
        case DisplayStateAtRegistration::None:
            *out << "DisplayStateAtRegistration::None";
            return;
        case DisplayStateAtRegistration::SentInside:
            *out << "DisplayStateAtRegistration::SentInside";
            return;
        case DisplayStateAtRegistration::SentAfter:
            *out << "DisplayStateAtRegistration::SentAfter";
            return;
    }
    *out << "DisplayStateAtRegistration(" << static_cast<int>(v) << ")";
}
inline void PrintTo(OutputState v, std::ostream* out) {
    switch (v) {
        case OutputState::Available:
            *out << "OutputState::Available";
            return;
        case OutputState::Missing:
            *out << "OutputState::Missing";
            return;
        case OutputState::Failing:
            *out << "OutputState::Failing";
            return;
    }
    *out << "OutputState(" << static_cast<int>(v) << ")";
}
}  // namespace sim

}  // namespace ondrivel
