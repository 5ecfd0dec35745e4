#pragma once
// The strip's text cells, built from the readings and the adapter list.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/adapters.hpp"
#include "engines/reading_values.hpp"

namespace ondrivel {

enum class CellKind : std::uint8_t { Label = 0, Value = 1, Detail = 2 };

struct OverlayCell {
    std::string measure_text;  // fixes the width of the cell's box
    float gap_em = 0.0f;       // space before the cell, in multiples of the font size
    CellKind kind = CellKind::Label;
    std::string text;         // drawn text
    std::uint32_t color = 0;  // 0x00RRGGBB
};

inline constexpr std::uint32_t LABEL_COLOR = 0x9AA4AE;
inline constexpr std::uint32_t VALUE_COLOR = 0xF5F7FA;
inline constexpr std::uint32_t WARN_COLOR = 0xFFC266;
inline constexpr std::uint32_t HOT_COLOR = 0xFF7A70;
inline constexpr std::uint32_t DETAIL_COLOR = 0xC3C9CF;

struct CellValue {
    std::string text;
    std::uint32_t color = VALUE_COLOR;
};
struct CellDetail {
    std::string measure_text;
    std::string text;
    std::uint32_t color = DETAIL_COLOR;
};

void push_row(std::vector<OverlayCell>& cells, std::string_view caption, CellValue value, std::optional<CellDetail> detail);
[[nodiscard]] std::vector<OverlayCell> build_cells(const Readings& readings, const std::vector<GpuAdapter>& adapters);

// Colour for a measured load: >= 95 hot, >= 80 warning, else `base`; NaN gives `base`.
[[nodiscard]] std::uint32_t level_color(double load, std::uint32_t base);

}  // namespace ondrivel
