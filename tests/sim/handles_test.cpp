// Handle tracking: leaks, bad releases, GDI selection rules, menus owning submenus, windows.
#include <gtest/gtest.h>

#include "support/sim_fixture.hpp"

namespace ondrivel::sim {
namespace {

std::intptr_t quiet_proc(void*, WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

TEST(Handles, LeaksAndBadReleasesAreReported) {
    SimWindows sim;
    const auto font = sim.create_font(-12, FW_NORMAL_WEIGHT, u"Segoe UI");
    const auto mutex = sim.create_mutex(u"Local\\KESTRO.Ondrivel.Instance", false).handle;
    const auto icon_bits = sim.create_dib_section({}, 16, 16).bitmap;
    EXPECT_EQ(sim.live_count(HandleKind::Font), 1u);

    EXPECT_TRUE(sim.delete_object(gdi_object(font)));
    EXPECT_FALSE(sim.delete_object(gdi_object(font)));             // twice
    EXPECT_FALSE(sim.destroy_icon(IconHandle{icon_bits.value}));   // a bitmap is not an icon
    EXPECT_FALSE(sim.delete_object(GdiObjectHandle{0x4242}));      // never issued
    EXPECT_TRUE(sim.delete_object(sim.stock_default_gui_font()));  // stock objects are not counted

    const std::string report = sim.handle_report();
    EXPECT_NE(report.find("leaked mutex"), std::string::npos) << report;
    EXPECT_NE(report.find("leaked bitmap"), std::string::npos) << report;
    EXPECT_NE(report.find("already released"), std::string::npos) << report;
    EXPECT_NE(report.find("it is a bitmap, expected: icon"), std::string::npos) << report;
    EXPECT_NE(report.find("never issued"), std::string::npos) << report;
    EXPECT_EQ(report.find("font"), std::string::npos) << report;

    sim.close_mutex(mutex);
    EXPECT_TRUE(sim.delete_object(gdi_object(icon_bits)));
    sim.errors.clear();
    EXPECT_EQ(sim.handle_report(), "");
}

class GdiHandles : public SimTest {};

TEST_F(GdiHandles, SelectedObjectsCannotBeDeletedUntilDeselected) {
    const auto dc = sim.create_compatible_dc();
    const auto dib = sim.create_dib_section(dc, 4, 4).bitmap;
    const auto font = sim.create_font(-12, FW_SEMIBOLD_WEIGHT, u"Segoe UI");
    // A new DC starts with its own default bitmap and font selected.
    const auto first_bitmap = sim.select_object(dc, gdi_object(dib));
    const auto first_font = sim.select_object(dc, gdi_object(font));
    EXPECT_EQ(first_bitmap.value, STOCK_DEFAULT_BITMAP_VALUE);
    EXPECT_EQ(first_font.value, STOCK_SYSTEM_FONT_VALUE);

    // The bitmap cannot go into a second DC, nor be deleted while selected.
    const auto other = sim.create_compatible_dc();
    EXPECT_FALSE(sim.select_object(other, gdi_object(dib)));
    EXPECT_FALSE(sim.delete_object(gdi_object(dib)));
    EXPECT_FALSE(sim.delete_object(gdi_object(font)));
    EXPECT_TRUE(sim.is_live(dib.value, HandleKind::Bitmap));

    EXPECT_EQ(sim.select_object(dc, first_bitmap), gdi_object(dib));
    EXPECT_EQ(sim.select_object(dc, first_font), gdi_object(font));
    EXPECT_TRUE(sim.delete_object(gdi_object(dib)));
    EXPECT_TRUE(sim.delete_object(gdi_object(font)));
    EXPECT_TRUE(sim.delete_dc(dc));
    EXPECT_TRUE(sim.delete_dc(other));
}

TEST_F(GdiHandles, DeletingTheDcFreesItsBitmap) {
    const auto dc = sim.create_compatible_dc();
    const auto dib = sim.create_dib_section({}, 4, 4).bitmap;
    (void)sim.select_object(dc, gdi_object(dib));
    EXPECT_TRUE(sim.delete_dc(dc));
    EXPECT_TRUE(sim.delete_object(gdi_object(dib)));
}

class MenuAndWindowHandles : public SimTest {};

TEST_F(MenuAndWindowHandles, DestroyMenuTakesItsSubmenus) {
    const auto menu = sim.create_popup_menu();
    const auto corners = sim.create_popup_menu();
    const auto nested = sim.create_popup_menu();
    EXPECT_TRUE(sim.append_submenu(corners, 0, nested, u"More"));
    EXPECT_TRUE(sim.append_submenu(menu, 0, corners, u"Corner"));
    EXPECT_FALSE(sim.append_submenu(menu, 0, corners, u"Again"));  // already attached
    EXPECT_TRUE(sim.destroy_menu(menu));
    EXPECT_EQ(sim.live_count(HandleKind::Menu), 0u);
    EXPECT_FALSE(sim.destroy_menu(corners));  // went with its parent
    EXPECT_NE(sim.handle_report().find("User.destroy_menu: bad release"), std::string::npos);
    sim.errors.clear();
}

TEST_F(MenuAndWindowHandles, WindowsLiveUntilDestroyedAndAreIndependent) {
    ASSERT_TRUE(sim.register_class(u"KESTRO.Ondrivel.Control", &quiet_proc, nullptr));
    ASSERT_TRUE(sim.register_class(u"KESTRO.Ondrivel.Overlay", &quiet_proc, nullptr));
    const auto control = sim.create_window(0, u"KESTRO.Ondrivel.Control", u"KESTRO Ondrivel", WS_POPUP_STYLE);
    const auto strip_window = sim.create_window(STRIP_EX_STYLE, u"KESTRO.Ondrivel.Overlay", u"KESTRO Ondrivel", WS_POPUP_STYLE);
    const auto power = sim.register_display_state_notification(control);
    EXPECT_NE(sim.handle_report().find("leaked window"), std::string::npos);

    EXPECT_TRUE(sim.destroy_window(control));
    EXPECT_TRUE(sim.window(strip_window)->alive);
    EXPECT_EQ(sim.find_window(u"kestro.ondrivel.control"), WindowHandle{});
    EXPECT_EQ(sim.find_window(u"KESTRO.Ondrivel.Overlay"), strip_window);
    EXPECT_FALSE(sim.post_message(control, WM_APP_MSG, 0, 0));
    EXPECT_TRUE(sim.unregister_power_notification(power));
    EXPECT_TRUE(sim.destroy_window(strip_window));
}

}  // namespace
}  // namespace ondrivel::sim
