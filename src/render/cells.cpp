#include "render/cells.hpp"

#include <algorithm>
#include <utility>

#include "common/format.hpp"

namespace ondrivel {

namespace {

constexpr float FIRST_GAP_EM = 0.0f;
constexpr float LABEL_GAP_EM = 1.1f;
constexpr float VALUE_GAP_EM = 0.35f;
constexpr float DETAIL_GAP_EM = 0.45f;
constexpr std::string_view VALUE_MEASURE_TEXT = "100%";
constexpr std::string_view MISSING = "--";

CellValue load_value(const std::optional<double>& load) {
    if (!load) return CellValue{std::string(MISSING), VALUE_COLOR};
    return CellValue{percent_text(*load), level_color(*load, VALUE_COLOR)};
}

}  // namespace

std::uint32_t level_color(double load, std::uint32_t base) {
    // Compared as measured: the text is clamped and rounded, the colour is not. NaN fails both.
    if (load >= 95.0) return HOT_COLOR;
    if (load >= 80.0) return WARN_COLOR;
    return base;
}

void push_row(std::vector<OverlayCell>& cells, std::string_view caption, CellValue value, std::optional<CellDetail> detail) {
    const float label_gap = cells.empty() ? FIRST_GAP_EM : LABEL_GAP_EM;
    cells.push_back(OverlayCell{std::string(caption), label_gap, CellKind::Label, std::string(caption), LABEL_COLOR});
    cells.push_back(OverlayCell{std::string(VALUE_MEASURE_TEXT), VALUE_GAP_EM, CellKind::Value, std::move(value.text), value.color});
    if (detail) {
        cells.push_back(OverlayCell{std::move(detail->measure_text), DETAIL_GAP_EM, CellKind::Detail, std::move(detail->text),
                                    detail->color});
    }
}

std::vector<OverlayCell> build_cells(const Readings& readings, const std::vector<GpuAdapter>& adapters) {
    const std::size_t gpu_rows = std::min(adapters.size(), readings.gpu.size());
    std::vector<OverlayCell> cells;
    cells.reserve(2 + 3 * gpu_rows + 3);

    push_row(cells, "CPU", load_value(readings.cpu), std::nullopt);

    for (std::size_t i = 0; i < gpu_rows; ++i) {
        const GpuAdapter& adapter = adapters[i];
        const GpuReading& reading = readings.gpu[i];
        std::optional<CellDetail> detail;
        if (shows_memory(adapter)) {
            CellDetail d{gigabyte_pair(adapter.dedicated_memory, adapter.dedicated_memory), std::string(MISSING), DETAIL_COLOR};
            if (reading.dedicated_used) {
                const double used = static_cast<double>(*reading.dedicated_used);
                const double load = used * 100.0 / static_cast<double>(adapter.dedicated_memory);
                d.text = gigabyte_pair(*reading.dedicated_used, adapter.dedicated_memory);
                d.color = level_color(load, DETAIL_COLOR);
            }
            detail = std::move(d);
        }
        push_row(cells, adapter.short_name, load_value(reading.load), std::move(detail));
    }

    if (readings.memory) {
        const MemoryReading& memory = *readings.memory;
        const double load =
            memory.total == 0 ? 0.0 : static_cast<double>(memory.used) * 100.0 / static_cast<double>(memory.total);
        push_row(cells, "MEM", CellValue{percent_text(load), level_color(load, VALUE_COLOR)},
                 CellDetail{gigabyte_pair(memory.total, memory.total), gigabyte_pair(memory.used, memory.total), DETAIL_COLOR});
    } else {
        push_row(cells, "MEM", CellValue{std::string(MISSING), VALUE_COLOR},
                 CellDetail{gigabyte_pair(0, 0), std::string(MISSING), DETAIL_COLOR});
    }
    return cells;
}

}  // namespace ondrivel
