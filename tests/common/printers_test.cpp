// Failed comparisons show the program's values by field and enumerations by name, not as bytes.
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <string>
#include <vector>

namespace ondrivel {
namespace {

TEST(Printers, ValueTypesPrintTheirFields) {
    const struct {
        std::string printed;
        std::string expected;
    } cases[] = {
        {testing::PrintToString(Point{3, -4}), "Point{3, -4}"},
        {testing::PrintToString(Size{120, 23}), "Size{120, 23}"},
        {testing::PrintToString(Rect{0, 0, 1280, 760}), "Rect{0, 0, 1280, 760}"},
        {testing::PrintToString(TimePoint{86'400, 5}), "TimePoint{86400 s, 5 ns}"},
        {testing::PrintToString(Luid{0xD1A2, -1}), "Luid{0x0000D1A2, -1}"},
        {testing::PrintToString(EngineKey{88, 0, 0xD1A2, 1, 3}), "EngineKey{pid 88, luid 0x00000000_0x0000D1A2, phys 1, eng 3}"},
        {testing::PrintToString(PackedKey{0x58, 0xD1A200010003}), "PackedKey{0x0000000000000058, 0x0000D1A200010003}"},
        {testing::PrintToString(Bgra{1, 2, 3, 255}), "Bgra{b 1, g 2, r 3, a 255}"},
        {testing::PrintToString(DrawnCell{"42%", 0xF5F7FA}), "DrawnCell{\"42%\", 0xF5F7FA}"},
        {testing::PrintToString(WindowHandle{0x1A2B}), "Handle{0x1A2B}"},
        {testing::PrintToString(FontHandle{}), "Handle{none}"},
        {testing::PrintToString(MemoryReading{1, 2}), "MemoryReading{used 1, total 2}"},
        {testing::PrintToString(DiscoveryRetry{4, 1, 2}), "DiscoveryRetry{interval 4, waited 1, misses 2}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.printed, c.expected);
}

TEST(Printers, EnumerationsPrintByNameAndStrayValuesByNumber) {
    EXPECT_EQ(testing::PrintToString(Corner::TopLeft), "Corner::TopLeft");
    EXPECT_EQ(testing::PrintToString(static_cast<Corner>(7)), "Corner(7)");
    EXPECT_EQ(testing::PrintToString(ReadingsChange::Relayout), "ReadingsChange::Relayout");
    EXPECT_EQ(testing::PrintToString(CpuMethod::Time), "CpuMethod::Time");
    EXPECT_EQ(testing::PrintToString(GpuMethod::Nodes), "GpuMethod::Nodes");
    EXPECT_EQ(testing::PrintToString(AdapterKind::HybridDiscrete), "AdapterKind::HybridDiscrete");
    EXPECT_EQ(testing::PrintToString(UiLanguage::Japanese), "UiLanguage::Japanese");
    EXPECT_EQ(testing::PrintToString(CellKind::Detail), "CellKind::Detail");
    EXPECT_EQ(testing::PrintToString(NotifyAction::SetVersion), "NotifyAction::SetVersion");
    EXPECT_EQ(testing::PrintToString(NotifyAction::SetFocus), "NotifyAction::SetFocus");
    EXPECT_EQ(testing::PrintToString(sim::HandleKind::Bitmap), "HandleKind{bitmap}");
    EXPECT_EQ(testing::PrintToString(DiscoveryOutcome::NoneToKeep), "DiscoveryOutcome::NoneToKeep");
    EXPECT_EQ(testing::PrintToString(IconAction::Menu), "IconAction::Menu");
    EXPECT_EQ(testing::PrintToString(sim::ShortBufferAnswer::MoreDataStaleSize), "ShortBufferAnswer::MoreDataStaleSize");
    EXPECT_EQ(testing::PrintToString(sim::EmptyArrayAnswer::NoInstance), "EmptyArrayAnswer::NoInstance");
    EXPECT_EQ(testing::PrintToString(sim::ShortArrayCount::Unchanged), "ShortArrayCount::Unchanged");
    EXPECT_EQ(testing::PrintToString(sim::GdiBatching::Immediate), "GdiBatching::Immediate");
    EXPECT_EQ(testing::PrintToString(sim::DisplayStateAtRegistration::SentAfter), "DisplayStateAtRegistration::SentAfter");
    EXPECT_EQ(testing::PrintToString(sim::OutputState::Failing), "OutputState::Failing");
    EXPECT_EQ(testing::PrintToString(static_cast<sim::EmptyArrayAnswer>(9)), "EmptyArrayAnswer(9)");
    EXPECT_EQ(testing::PrintToString(std::make_tuple(sim::ShortBufferAnswer::InvalidArgument, sim::EmptyArrayAnswer::NoData)),
              "(ShortBufferAnswer::InvalidArgument, EmptyArrayAnswer::NoData)");
}

// The printers reach the messages of real assertions, inside containers too.
TEST(Printers, FailureMessagesUseThem) {
    const std::vector<Point> points{{1, 2}};
    EXPECT_EQ(testing::PrintToString(points), "{ Point{1, 2} }");
    const std::optional<Size> size = Size{5, 6};
    EXPECT_EQ(testing::PrintToString(size), "(Size{5, 6})");
}

}  // namespace
}  // namespace ondrivel
