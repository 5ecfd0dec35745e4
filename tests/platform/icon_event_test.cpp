// The notification icon's callback message, both formats: the codec the program decodes with
// and the sim and the fixtures encode with.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/types.hpp"
#include "platform/icon_event.hpp"

namespace ondrivel {
namespace {

// What the sim and the test fixtures post: the shell's own layout, bit for bit, and read back
// as the event and point it was made from.
TEST(IconEvents, EncodedAsTheShellLaysThemOut) {
    struct Row {
        const char* what;
        std::uint32_t event;
        std::uint32_t icon_id;
        Point anchor;
        std::uintptr_t wparam;
        std::intptr_t lparam;
    };
    const Row rows[] = {
        {"context menu", 0x007B, 1, {1200, 740}, 0x02E404B0, 0x0001007B},
        {"negative anchor", 0x007B, 1, {-200, -10}, 0xFFF6FF38, 0x0001007B},
        {"the extremes of a word", 0x0400, 0xFFFF, {-32768, 32767}, 0x7FFF8000, static_cast<std::intptr_t>(0xFFFF0400)},
        {"only the low words count", 0x10401, 0x20001, {0x18000, -0x18000}, 0x80008000, 0x00010401},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const IconMessage message = encode_icon_event_v4(row.event, row.icon_id, row.anchor);
        EXPECT_EQ(message.wparam, row.wparam);
        EXPECT_EQ(message.lparam, row.lparam);
        EXPECT_EQ(icon_event_code(message.lparam), row.event & 0xFFFF);
    }
    EXPECT_EQ(icon_event_anchor(0x02E404B0), (Point{1200, 740}));
    EXPECT_EQ(icon_event_anchor(0xFFF6FF38), (Point{-200, -10}));
    // A 64-bit wParam carries the point in its low 32 bits only.
    EXPECT_EQ(icon_event_anchor(static_cast<std::uintptr_t>(0xABCD0000FFF6FF38ULL)), (Point{-200, -10}));

    // The old format: wParam the icon's id, lParam the mouse message itself.
    const IconMessage old = encode_icon_event_old(0x0202, 1);
    EXPECT_EQ(old.wparam, 1U);
    EXPECT_EQ(old.lparam, 0x0202);
}

}  // namespace
}  // namespace ondrivel
