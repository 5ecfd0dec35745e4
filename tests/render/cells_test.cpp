#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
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

TEST(Cells, WithoutAdaptersTheStripIsCpuAndMemoryOnly) {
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
    EXPECT_EQ(build_cells(readings, {adapter("RTX 4070", 8 * GIB)}).size(), 5u);
}

TEST(Cells, FixedValuesPerKind) {
    Readings readings;
    readings.gpu = {GpuReading{50.0, 2 * GIB}};
    const auto cells = build_cells(readings, {adapter("RTX 4070", 8 * GIB)});
    ASSERT_EQ(cells.size(), 8u);
    const std::vector<float> gaps{0.0f, 0.35f, 1.1f, 0.35f, 0.45f, 1.1f, 0.35f, 0.45f};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i].gap_em, gaps[i]) << i;
        if (cells[i].kind == CellKind::Label) {
            EXPECT_EQ(cells[i].measure_text, cells[i].text) << i;
            EXPECT_EQ(cells[i].color, 0x9AA4AEu) << i;
        }
        if (cells[i].kind == CellKind::Value) {
            EXPECT_EQ(cells[i].measure_text, "100%") << i;
        }
    }
    EXPECT_EQ(cells[2].text, "RTX 4070");
    EXPECT_EQ(cells[4].measure_text, "8.0/8.0 GB");
    EXPECT_EQ(cells[4].text, "2.0/8.0 GB");
}

TEST(Cells, MissingValuesShowPlaceholders) {
    Readings readings;  // no cpu, no memory
    readings.gpu = {GpuReading{}};
    const auto cells = build_cells(readings, {adapter("Arc", 4 * GIB)});
    EXPECT_EQ(texts(cells), (std::vector<std::string>{"CPU", "--", "Arc", "--", "--", "MEM", "--", "--"}));
    EXPECT_EQ(cells[1].color, 0xF5F7FAu);
    EXPECT_EQ(cells[3].color, 0xF5F7FAu);
    EXPECT_EQ(cells[4].color, 0xC3C9CFu);
    EXPECT_EQ(cells[4].measure_text, "4.0/4.0 GB");
    EXPECT_EQ(cells[7].measure_text, "0.0/0.0 GB");
    EXPECT_EQ(cells[7].color, 0xC3C9CFu);
}

TEST(Cells, ShorterListDecidesTheGraphicsRows) {
    Readings readings;
    readings.gpu = {GpuReading{1.0, {}}, GpuReading{2.0, {}}};
    const auto cells = build_cells(readings, {adapter("A", 0), adapter("B", 0), adapter("C", 0)});
    EXPECT_EQ(texts(cells), (std::vector<std::string>{"CPU", "--", "A", "1%", "B", "2%", "MEM", "--", "--"}));
    // An empty name is an empty caption, still a row.
    const auto unnamed = build_cells(Readings{{}, {}, {GpuReading{}}}, {adapter("", 0)});
    ASSERT_EQ(unnamed.size(), 7u);
    EXPECT_EQ(unnamed[2].text, "");
    EXPECT_EQ(unnamed[2].gap_em, 1.1f);
}

TEST(Cells, MemoryDetailFromHalfAGigabyteUp) {
    Readings readings;
    readings.gpu = {GpuReading{}, GpuReading{}};
    const auto cells = build_cells(readings, {adapter("small", 511 * MIB), adapter("big", 512 * MIB)});
    ASSERT_EQ(cells.size(), 2u + 2u + 3u + 3u);
    EXPECT_EQ(cells[4].text, "big");
    EXPECT_EQ(cells[6].kind, CellKind::Detail);
    EXPECT_EQ(cells[6].measure_text, "0.5/0.5 GB");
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
        const auto cells = build_cells(readings, {});
        EXPECT_EQ(cells[1].text, c.text) << c.load;
        EXPECT_EQ(cells[1].color, c.color) << c.load;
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
        const auto cells = build_cells(readings, {});
        ASSERT_EQ(cells.size(), 5u);
        EXPECT_EQ(cells[3].text, c.value) << c.detail;
        EXPECT_EQ(cells[3].color, c.value_color) << c.detail;
        EXPECT_EQ(cells[4].text, c.detail);
        EXPECT_EQ(cells[4].measure_text, c.measure);
        EXPECT_EQ(cells[4].color, 0xC3C9CFu) << "the memory detail never changes colour";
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
        const auto cells = build_cells(readings, {adapter("RTX 4070", 12 * GIB)});
        ASSERT_EQ(cells.size(), 8u);
        EXPECT_EQ(cells[4].text, c.text);
        EXPECT_EQ(cells[4].color, c.color) << c.text;
        EXPECT_EQ(cells[3].color, 0xF5F7FAu) << "the load's colour is its own";
    }
}

}  // namespace
}  // namespace ondrivel
