// SelectGuard, the owner of one SelectObject: the previous object goes back exactly once.
#include <gtest/gtest.h>

#include <utility>

#include "platform/gdi.hpp"
#include "support/sim_fixture.hpp"

namespace ondrivel {
namespace {

// The selection owner: exactly one restore per successful selection, whoever ends it.
class SelectGuardTest : public sim::SimTest {
protected:
    SelectGuardTest() : dc(sim, sim.create_compatible_dc()) {
        first.reset(sim, sim.create_dib_section(dc.get(), 1, 1).bitmap);
        second.reset(sim, sim.create_dib_section(dc.get(), 1, 1).bitmap);
        sim.clear_log();
    }
    [[nodiscard]] std::uintptr_t held() const { return sim.gdi.dcs.at(dc.get().value).bitmap; }
    [[nodiscard]] SelectGuard select(const UniqueBitmap& bitmap) { return SelectGuard(sim, dc.get(), gdi_object(bitmap.get())); }

    UniqueDc dc;
    UniqueBitmap first;
    UniqueBitmap second;
};

TEST_F(SelectGuardTest, EveryWayOfEndingASelectionRestoresOnce) {
    const std::uintptr_t stock = sim::STOCK_DEFAULT_BITMAP_VALUE;
    {
        SCOPED_TRACE("destroyed");
        {
            const SelectGuard guard = select(first);
            EXPECT_EQ(held(), first.get().value);
        }
        EXPECT_EQ(held(), stock);
    }
    {
        SCOPED_TRACE("reset, then destroyed");
        SelectGuard guard = select(first);
        guard.reset();
        EXPECT_EQ(held(), stock);
        EXPECT_FALSE(guard);
        (void)sim.select_object(dc.get(), gdi_object(second.get()));
        guard.reset();
        EXPECT_EQ(held(), second.get().value) << "an ended selection puts nothing back again";
        (void)sim.select_object(dc.get(), GdiObjectHandle{stock});
    }
    {
        SCOPED_TRACE("moved into another owner");
        SelectGuard outer;
        {
            SelectGuard inner = select(first);
            outer = std::move(inner);
        }
        EXPECT_EQ(held(), first.get().value) << "the moved-from guard puts nothing back";
        EXPECT_EQ(outer.previous().value, stock);
    }
    EXPECT_EQ(held(), stock);
    {
        SCOPED_TRACE("moved over");
        SelectGuard guard = select(first);
        guard = SelectGuard{};
        EXPECT_EQ(held(), stock) << "the selection it held ended first";
    }
    EXPECT_EQ(sim.count("Gdi.select_object"), 10u) << "four selections, four restores, two by hand";
}

TEST_F(SelectGuardTest, AFailedSelectionOwnsNothing) {
    sim.fail("Gdi.select_object");
    {
        const SelectGuard guard = select(first);
        EXPECT_FALSE(guard);
        EXPECT_FALSE(guard.previous());
    }
    EXPECT_EQ(sim.count("Gdi.select_object"), 1u) << "nothing to put back";
    EXPECT_EQ(held(), sim::STOCK_DEFAULT_BITMAP_VALUE);
}

}  // namespace
}  // namespace ondrivel
