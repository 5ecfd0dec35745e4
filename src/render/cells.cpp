#include "render/cells.hpp"

#include <algorithm>
#include <utility>

#include "common/format.hpp"
#include "common/numeric.hpp"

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
    // Built in place: each text is written once, with no temporary cell moved in.
    const float label_gap = cells.empty() ? FIRST_GAP_EM : LABEL_GAP_EM;
    OverlayCell& label = cells.emplace_back();
    label.measure_text.assign(caption);
    label.gap_em = label_gap;
    label.kind = CellKind::Label;
    label.text.assign(caption);
    label.color = LABEL_COLOR;

    OverlayCell& number = cells.emplace_back();
    number.measure_text.assign(VALUE_MEASURE_TEXT);
    number.gap_em = VALUE_GAP_EM;
    number.kind = CellKind::Value;
    number.text = std::move(value.text);
    number.color = value.color;

    if (detail) {
        OverlayCell& extra = cells.emplace_back();
        extra.measure_text = std::move(detail->measure_text);
        extra.gap_em = DETAIL_GAP_EM;
        extra.kind = CellKind::Detail;
        extra.text = std::move(detail->text);
        extra.color = detail->color;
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
            // The total's text serves both the drawn and the measuring text of the row.
            const std::string total = gigabyte_text(adapter.dedicated_memory);
            CellDetail d{gigabyte_pair_text(total, total), std::string(MISSING), DETAIL_COLOR};
            if (reading.dedicated_used) {
                d.text = gigabyte_pair_text(gigabyte_text(*reading.dedicated_used), total);
                d.color = level_color(used_percent(*reading.dedicated_used, adapter.dedicated_memory), DETAIL_COLOR);
            }
            detail = std::move(d);
        }
        push_row(cells, adapter.short_name, load_value(reading.load), std::move(detail));
    }

    if (readings.memory) {
        const MemoryReading& memory = *readings.memory;
        const double load = used_percent(memory.used, memory.total);
        const std::string total = gigabyte_text(memory.total);
        push_row(
            cells, "MEM", CellValue{percent_text(load), level_color(load, VALUE_COLOR)},
            CellDetail{gigabyte_pair_text(total, total), gigabyte_pair_text(gigabyte_text(memory.used), total), DETAIL_COLOR});
    } else {
        push_row(cells, "MEM", CellValue{std::string(MISSING), VALUE_COLOR},
                 CellDetail{gigabyte_pair(0, 0), std::string(MISSING), DETAIL_COLOR});  // "0.0/0.0 GB"
    }
    return cells;
}

}  // namespace ondrivel
