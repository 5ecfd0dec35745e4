#pragma once
// The notification icon's callback message, both formats, in one place: the program decodes
// it, the sim and the tests encode it.
//
// NOTIFYICON_VERSION_4: lParam's low word is the event and its high word the icon's id;
// wParam holds the anchor point, x in its low 16 bits and y in the next 16, each signed.
// The old format: wParam is the icon's id and lParam the mouse message itself.
#include <cstdint>

#include "common/types.hpp"

namespace ondrivel {

struct IconMessage {
    std::uintptr_t wparam = 0;
    std::intptr_t lparam = 0;
};

[[nodiscard]] constexpr IconMessage encode_icon_event_v4(std::uint32_t event, std::uint32_t icon_id, Point anchor) {
    const auto x = static_cast<std::uintptr_t>(static_cast<std::uint16_t>(anchor.x));
    const auto y = static_cast<std::uintptr_t>(static_cast<std::uint16_t>(anchor.y));
    return IconMessage{.wparam = x | y << 16,
                       .lparam = static_cast<std::intptr_t>((event & 0xFFFFU) | (icon_id & 0xFFFFU) << 16)};
}

[[nodiscard]] constexpr IconMessage encode_icon_event_old(std::uint32_t mouse_message, std::uint32_t icon_id) {
    return IconMessage{.wparam = icon_id, .lparam = static_cast<std::intptr_t>(mouse_message)};
}

// The event (version 4) or the mouse message (old format): lParam's low word in both.
[[nodiscard]] constexpr std::uint32_t icon_event_code(std::intptr_t lparam) {
    return static_cast<std::uint32_t>(lparam) & 0xFFFFU;
}

// The version-4 anchor point in wParam.
[[nodiscard]] constexpr Point icon_event_anchor(std::uintptr_t wparam) {
    return Point{static_cast<std::int16_t>(wparam & 0xFFFFU), static_cast<std::int16_t>((wparam >> 16) & 0xFFFFU)};
}

}  // namespace ondrivel
