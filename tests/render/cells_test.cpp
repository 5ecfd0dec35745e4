#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "render/cells.hpp"

namespace ondrivel {
namespace {

constexpr std::uint64_t GIB = 1ull << 30;
constexpr std::uint64_t MIB = 1ull << 20;

GpuAdapter adapter(std::string short_name, std::uint64_t dedicated) {
    GpuAdapter a;
    a.short_name = std::move(short_name);
    a.dedicated_memory = dedicated;
    a.node_count = 1;
    return a;
}

std::vector<std::string> texts(const std::vector<OverlayCell>& cells) {
    std::vector<std::string> out;
    for (const auto& c : cells) out.push_back(c.text);
    return out;
}

// The row whose caption is `caption`: its caption's cell and the cells after it up to the next
// caption (empty when there is no such row). Every test but the first finds its rows so,
// whatever other rows the strip has.
std::vector<OverlayCell> row(const std::vector<OverlayCell>& cells, std::string_view caption) {
    auto it = std::find_if(cells.begin(), cells.end(),
                           [&](const OverlayCell& c) { return c.kind == CellKind::Label && c.text == caption; });
    std::vector<OverlayCell> out;
    if (it == cells.end()) return out;
    out.push_back(*it);
    for (++it; it != cells.end() && it->kind != CellKind::Label; ++it) out.push_back(*it);
    return out;
}

// Which cells the strip has, in which order: the processor's row, one row per adapter that
// has a reading, the memory row.
TEST(Cells, TheProcessorEachAdapterAndMemoryInThisOrder) {
    Readings readings;
    readings.cpu = 12.0;
    readings.memory = MemoryReading{6 * GIB, 16 * GIB};
    const auto cells = build_cells(readings, {});
    EXPECT_EQ(texts(cells), (std::vector<std::string>{"CPU", "12%", "MEM", "38%", "6.0/16.0 GB"}));
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cells[0].kind, CellKind::Label);
    EXPECT_EQ(cells[1].kind, CellKind::Value);
    EXPECT_EQ(cells[4].kind, CellKind::Detail);
    EXPECT_EQ(cells[4].measure_text, "16.0/16.0 GB");
    EXPECT_EQ(cells[4].color, 0xC3C9CFu);
    // Adapters without readings get no rows either.
    EXPECT_EQ(texts(build_cells(readings, {adapter("RTX 4070", 8 * GIB)})), texts(cells));

    readings.gpu = {GpuReading{50.0, 2 * GIB}, GpuReading{7.0, {}}};
    EXPECT_EQ(
        texts(build_cells(readings, {adapter("RTX 4070", 8 * GIB), adapter("UHD 770", 0)})),
        (std::vector<std::string>{"CPU", "12%", "RTX 4070", "50%", "2.0/8.0 GB", "UHD 770", "7%", "MEM", "38%", "6.0/16.0 GB"}));
}

TEST(Cells, FixedValuesPerKind) {
    Readings readings;
    readings.gpu = {GpuReading{50.0, 2 * GIB}};
    const auto cells = build_cells(readings, {adapter("RTX 4070", 8 * GIB)});
    // Only the very first cell has no gap before it.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        switch (cells[i].kind) {
            case CellKind::Label:
                EXPECT_EQ(cells[i].gap_em, i == 0 ? 0.0f : 1.1f) << i;
                EXPECT_EQ(cells[i].measure_text, cells[i].text) << i;
                EXPECT_EQ(cells[i].color, 0x9AA4AEu) << i;
                break;
            case CellKind::Value:
                EXPECT_EQ(cells[i].gap_em, 0.35f) << i;
                EXPECT_EQ(cells[i].measure_text, "100%") << i;
                break;
            case CellKind::Detail:
                EXPECT_EQ(cells[i].gap_em, 0.45f) << i;
                break;
        }
    }
    const auto gpu = row(cells, "RTX 4070");
    ASSERT_EQ(gpu.size(), 3u);
    EXPECT_EQ(gpu[2].measure_text, "8.0/8.0 GB");
    EXPECT_EQ(gpu[2].text, "2.0/8.0 GB");
    EXPECT_EQ(row(cells, "MEM").size(), 3u);
    EXPECT_EQ(row(cells, "CPU").size(), 2u);
}

TEST(Cells, MissingValuesShowPlaceholders) {
    Readings readings;  // no cpu, no memory
    readings.gpu = {GpuReading{}};
    const auto cells = build_cells(readings, {adapter("Arc", 4 * GIB)});
    const auto cpu = row(cells, "CPU");
    const auto arc = row(cells, "Arc");
    const auto memory = row(cells, "MEM");
    EXPECT_EQ(texts(cpu), (std::vector<std::string>{"CPU", "--"}));
    EXPECT_EQ(texts(arc), (std::vector<std::string>{"Arc", "--", "--"}));
    EXPECT_EQ(texts(memory), (std::vector<std::string>{"MEM", "--", "--"}));
    ASSERT_EQ(arc.size(), 3u);
    ASSERT_EQ(memory.size(), 3u);
    EXPECT_EQ(cpu[1].color, 0xF5F7FAu);
    EXPECT_EQ(arc[1].color, 0xF5F7FAu);
    EXPECT_EQ(arc[2].color, 0xC3C9CFu);
    EXPECT_EQ(arc[2].measure_text, "4.0/4.0 GB");
    EXPECT_EQ(memory[2].measure_text, "0.0/0.0 GB");
    EXPECT_EQ(memory[2].color, 0xC3C9CFu);
}

TEST(Cells, ShorterListDecidesTheGraphicsRows) {
    Readings readings;
    readings.gpu = {GpuReading{1.0, {}}, GpuReading{2.0, {}}};
    const auto cells = build_cells(readings, {adapter("A", 0), adapter("B", 0), adapter("C", 0)});
    EXPECT_EQ(texts(row(cells, "A")), (std::vector<std::string>{"A", "1%"}));
    EXPECT_EQ(texts(row(cells, "B")), (std::vector<std::string>{"B", "2%"}));
    EXPECT_TRUE(row(cells, "C").empty()) << "no reading, no row";
    // An empty name is an empty caption, still a row.
    readings.gpu = {GpuReading{}};
    const auto unnamed = row(build_cells(readings, {adapter("", 0)}), "");
    ASSERT_EQ(unnamed.size(), 2u);
    EXPECT_EQ(unnamed[0].gap_em, 1.1f);
}

TEST(Cells, MemoryDetailFromHalfAGigabyteUp) {
    Readings readings;
    readings.gpu = {GpuReading{}, GpuReading{}};
    const auto cells = build_cells(readings, {adapter("small", 511 * MIB), adapter("big", 512 * MIB)});
    EXPECT_EQ(row(cells, "small").size(), 2u);
    const auto big = row(cells, "big");
    ASSERT_EQ(big.size(), 3u);
    EXPECT_EQ(big[2].kind, CellKind::Detail);
    EXPECT_EQ(big[2].measure_text, "0.5/0.5 GB");
}

struct LoadCase {
    double load;
    const char* text;
    std::uint32_t color;
};

TEST(Cells, ProcessorTextIsRoundedAndClampedColourUsesMeasuredLoad) {
    const LoadCase cases[] = {
        {79.999, "80%", 0xF5F7FAu},
        {80.0, "80%", 0xFFC266u},
        {94.6, "95%", 0xFFC266u},
        {95.0, "95%", 0xFF7A70u},
        {0.5, "1%", 0xF5F7FAu},
        {0.49, "0%", 0xF5F7FAu},
        {99.5, "100%", 0xFF7A70u},
        {100.7, "100%", 0xFF7A70u},
        {-3.0, "0%", 0xF5F7FAu},
        {std::numeric_limits<double>::quiet_NaN(), "0%", 0xF5F7FAu},
        {std::numeric_limits<double>::infinity(), "100%", 0xFF7A70u},
        {-std::numeric_limits<double>::infinity(), "0%", 0xF5F7FAu},
    };
    for (const LoadCase& c : cases) {
        Readings readings;
        readings.cpu = c.load;
        const auto cpu = row(build_cells(readings, {}), "CPU");
        ASSERT_EQ(cpu.size(), 2u);
        EXPECT_EQ(cpu[1].text, c.text) << c.load;
        EXPECT_EQ(cpu[1].color, c.color) << c.load;
    }
}

TEST(Cells, MemoryRow) {
    struct Case {
        MemoryReading memory;
        const char* value;
        std::uint32_t value_color;
        const char* detail;
        const char* measure;
    };
    const Case cases[] = {
        {{0, 0}, "0%", 0xF5F7FAu, "0.0/0.0 GB", "0.0/0.0 GB"},
        {{6 * GIB, 16 * GIB}, "38%", 0xF5F7FAu, "6.0/16.0 GB", "16.0/16.0 GB"},
        {{15 * GIB, 16 * GIB}, "94%", 0xFFC266u, "15.0/16.0 GB", "16.0/16.0 GB"},
        {{16 * GIB, 16 * GIB}, "100%", 0xFF7A70u, "16.0/16.0 GB", "16.0/16.0 GB"},
        // 0.25 and 0.75 GiB are exact ties: to the even digit.
        {{GIB / 4, 3 * GIB / 4}, "33%", 0xF5F7FAu, "0.2/0.8 GB", "0.8/0.8 GB"},
    };
    for (const Case& c : cases) {
        Readings readings;
        readings.memory = c.memory;
        const auto memory = row(build_cells(readings, {}), "MEM");
        ASSERT_EQ(memory.size(), 3u);
        EXPECT_EQ(memory[1].text, c.value) << c.detail;
        EXPECT_EQ(memory[1].color, c.value_color) << c.detail;
        EXPECT_EQ(memory[2].text, c.detail);
        EXPECT_EQ(memory[2].measure_text, c.measure);
        EXPECT_EQ(memory[2].color, 0xC3C9CFu) << "the memory detail never changes colour";
    }
}

TEST(Cells, GraphicsMemoryColourFollowsItsShareOfTheAdapter) {
    struct Case {
        std::uint64_t used;
        const char* text;
        std::uint32_t color;
    };
    const Case cases[] = {
        {12 * GIB + GIB / 2, "12.5/12.0 GB", 0xFF7A70u},
        {6 * GIB, "6.0/12.0 GB", 0xC3C9CFu},
        {10 * GIB, "10.0/12.0 GB", 0xFFC266u},
        {11 * GIB + GIB / 2, "11.5/12.0 GB", 0xFF7A70u},
        {0, "0.0/12.0 GB", 0xC3C9CFu},
    };
    for (const Case& c : cases) {
        Readings readings;
        readings.gpu = {GpuReading{10.0, c.used}};
        const auto gpu = row(build_cells(readings, {adapter("RTX 4070", 12 * GIB)}), "RTX 4070");
        ASSERT_EQ(gpu.size(), 3u);
        EXPECT_EQ(gpu[2].text, c.text);
        EXPECT_EQ(gpu[2].color, c.color) << c.text;
        EXPECT_EQ(gpu[1].color, 0xF5F7FAu) << "the load's colour is its own";
    }
}

}  // namespace
}  // namespace ondrivel
