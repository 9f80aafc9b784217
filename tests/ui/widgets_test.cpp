/*
 * Drives the kit's widgets through frames of the harness and inspects the resulting draw data. It
 * covers the level meter's text, fraction and bar extent, the view-mode toggle's selection across
 * frames, the page gradient's edges, how strokes snap to device pixels, and the checkbox's outline
 * in each state. Vertices are told apart by a colour that only the widget under test paints with,
 * and test::count_vertices can also restrict them to a rectangle.
 */
#include "plugins/common/ui/palette.h"
#include "plugins/common/ui/strokes.h"
#include "plugins/common/ui/theme.h"
#include "plugins/common/ui/widgets.h"
#include "tests/support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <string>

namespace {

TEST(LevelMeter, ValueTextAndFraction) {
    // Levels at or below -60 dB, and NaN, expect this fixed text instead of a number.
    const std::string minus_infinity = "\xE2\x88\x92\xE2\x88\x9E";
    const struct {
        float level;
        const char* text;
        float fraction;
    } cases[] = {
        {-120.0f, nullptr, 0.0f},  {-60.0f, nullptr, 0.0f},         {NAN, nullptr, 0.0f},
        {-59.97f, "-60.0 dB", 0.0005f}, {-12.34f, "-12.3 dB", 0.79433f}, {0.0f, "0.0 dB", 1.0f},
        {3.0f, "3.0 dB", 1.0f},
    };
    // The fraction runs linearly over 60 dB and is clamped to 0..1: -12.34 dB gives 1 - 12.34/60 =
    // 0.79433, and +3 dB clamps to 1.
    for (const auto& c : cases) {
        EXPECT_EQ(ui::level_text(c.level), c.text ? std::string(c.text) : minus_infinity) << c.level;
        EXPECT_NEAR(ui::level_fraction(c.level), c.fraction, 1e-4f) << c.level;
    }
    // The text of -59.97 rounds to -60.0 dB, yet the level is above the floor; the 1e-4 tolerance
    // above would accept 0, so this demands a strictly positive sliver.
    EXPECT_GT(ui::level_fraction(-59.97f), 0.0f);
}

TEST(LevelMeter, BarFillsFromTheLeftAndNeverOverflows) {
    constexpr ImU32 kColor = IM_COL32(1, 2, 3, 255);  // no other widget paints with it
    const struct {
        float level;
        float width;  // of the filled part
    } cases[] = {{-70.0f, 0.0f}, {-30.0f, 55.0f}, {0.0f, 110.0f}, {3.0f, 110.0f}};
    for (const auto& c : cases) {
        test::ImGuiHarness harness;
        const ImDrawData& data = harness.window_frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(20.0f, 20.0f));
            ui::level_meter("IN", c.level, kColor, 110.0f);
        });
        // Only the horizontal extent of the bar's own colour is measured, since other parts of the
        // meter may draw in the same area.
        float min_x = FLT_MAX, max_x = -FLT_MAX;
        for (int l = 0; l < data.CmdListsCount; ++l) {
            for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) {
                if (v.col != kColor) continue;
                min_x = std::min(min_x, v.pos.x);
                max_x = std::max(max_x, v.pos.x);
            }
        }
        if (c.width == 0.0f) {
            // An empty bar must draw no vertex at all, not a zero-width quad.
            EXPECT_EQ(test::count_vertices(data, kColor), 0) << c.level;
            continue;
        }
        // The bar starts after the 70 px name box and the 10 px item spacing; the solid vertices
        // lie half a pixel inside the edge, the anti-aliased fringe outside.
        EXPECT_NEAR(min_x, 100.0f, 0.51f) << c.level;
        // Fringe vertices can lie up to half a pixel out on each side, hence a tolerance of just
        // over one pixel.
        EXPECT_NEAR(max_x - min_x, c.width, 1.01f) << c.level;
    }
}

TEST(LevelMeter, ValueTextHasAFixedWidthFace) {
    test::ImGuiHarness harness;
    ImFont* mono = ui::font(ui::FontFamily::Monospace, 12.0f);
    // Both strings are measured in the monospace face at 12 px; they differ by exactly one digit,
    // so the width difference must be exactly one digit's advance.
    const float nine = mono->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, ui::level_text(-9.0f).c_str()).x;
    const float nineteen = mono->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, ui::level_text(-19.0f).c_str()).x;
    const float digit = mono->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, "1").x;
    EXPECT_FLOAT_EQ(nineteen - nine, digit);
}

// MAIN at (10, 10), ADVANCED after it; the flag lives across frames as EditorState keeps it.
struct ToggleFixture {
    test::ImGuiHarness harness;
    // Starts true, so ADVANCED is the selected label before any click.
    bool advanced = true;
    // Holds what view_mode_toggle returned in the latest frame.
    bool returned = true;
    ImVec2 main_min, main_max;

    // Each frame draws the toggle at (10, 10) and passes the same flag, so changes persist across
    // frames.
    const ImDrawData& frame() {
        return harness.window_frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(10.0f, 10.0f));
            returned = ui::view_mode_toggle(advanced);
        });
    }
};

// main_box_max is the bottom-right corner of MAIN's box; the first frame after the move lets ImGui
// see the hover before the second is inspected.
TEST(ViewModeToggle, AClickedLabelShowsSelectedFromTheNextFrameOn) {
    ToggleFixture toggle;
    const ImVec2 main_point(20.0f, 20.0f);
    const ImVec2 main_box_max(40.0f, 34.0f);
    toggle.harness.move(main_point.x, main_point.y);
    toggle.frame();
    const ImDrawData& before = toggle.frame();
    // No selection fill inside MAIN's box, but some elsewhere, which must be ADVANCED.
    EXPECT_EQ(test::count_vertices(before, ui::ThemeColors::selection_fill, {10.0f, 10.0f}, main_box_max), 0);
    EXPECT_GT(test::count_vertices(before, ui::ThemeColors::selection_fill), 0);  // ADVANCED

    toggle.harness.press();
    toggle.frame();
    // A press alone leaves the flag as it was.
    EXPECT_TRUE(toggle.advanced);  // a click is a press and a release
    toggle.harness.release();
    const ImDrawData& clicked = toggle.frame();
    EXPECT_FALSE(toggle.advanced);
    // In the click's frame the toggle reports false even though the flag changed.
    EXPECT_FALSE(toggle.returned);
    // In the click's frame neither label is drawn selected.
    EXPECT_EQ(test::count_vertices(clicked, ui::ThemeColors::selection_fill), 0);

    const ImDrawData& after = toggle.frame();
    // The box starts one pixel up and left so that the anti-aliased fringe of the fill is counted
    // too.
    EXPECT_GT(test::count_vertices(after, ui::ThemeColors::selection_fill, {9.0f, 9.0f}, main_box_max), 0);

    // Clicking the selected label again changes nothing.
    toggle.harness.press();
    // Press and release arrive before the same frame, which makes a click on MAIN, now the
    // selected label.
    toggle.harness.release();
    toggle.frame();
    toggle.frame();
    EXPECT_FALSE(toggle.advanced);
}

TEST(Gradients, PageBackgroundRunsFromPageTopToPageBottom) {
    test::ImGuiHarness harness({400.0f, 300.0f});
    const ImDrawData& data = harness.window_frame([] { ui::page_background(); });
    // The top edge holds exactly the two top corners in page_top; the bottom edge may carry more
    // vertices in page_bottom, hence at least two.
    EXPECT_EQ(test::count_vertices(data, ui::Palette::page_top, {0.0f, 0.0f}, {400.0f, 0.0f}), 2);
    EXPECT_GE(test::count_vertices(data, ui::Palette::page_bottom, {0.0f, 300.0f}, {400.0f, 300.0f}), 2);

    // A zero-size rectangle collapses every generated position onto its single point.
    const ui::GradientMesh empty = ui::vertical_gradient({5.0f, 5.0f}, {5.0f, 5.0f}, 1u, 2u);
    for (const ImVec2& p : empty.positions) {
        EXPECT_EQ(p.x, 5.0f);
        EXPECT_EQ(p.y, 5.0f);
    }
}

// A 1 px line or outline at any place and scale ends on device-pixel edges, and is one logical
// pixel wide in whole device pixels.
TEST(Strokes, LieOnWholeDevicePixels) {
    const struct {
        float scale;
        float device_width;
    } cases[] = {{1.0f, 1.0f}, {1.5f, 2.0f}, {2.0f, 2.0f}, {1.25f, 1.0f}};
    constexpr ImU32 kColor = IM_COL32(1, 2, 3, 255);
    for (const auto& c : cases) {
        test::ImGuiHarness harness({400.0f, 300.0f}, c.scale);
        // So stroke_width() is in logical pixels; at scale 1.5 it is 2/1.5, about 1.333.
        EXPECT_FLOAT_EQ(ui::stroke_width() * c.scale, c.device_width) << c.scale;
        const ImDrawData& data = harness.window_frame([&] {
            ImDrawList& painter = *ImGui::GetWindowDrawList();
            // Fractional coordinates force every stroke to be snapped.
            ui::horizontal_line(painter, 10.3f, 200.6f, 33.5f, kColor);
            ui::vertical_line(painter, 77.7f, 20.2f, 90.0f, kColor);
            ui::outline_rect(painter, ImVec2(120.4f, 40.5f), ImVec2(170.2f, 60.7f), kColor);
        });
        int vertices = 0;
        for (int l = 0; l < data.CmdListsCount; ++l) {
            for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) {
                if (v.col != kColor) continue;
                ++vertices;
                // Multiplying by the scale gives device coordinates, each of which must be a whole
                // number.
                EXPECT_NEAR(v.pos.x * c.scale, std::round(v.pos.x * c.scale), 1e-3f) << c.scale;
                EXPECT_NEAR(v.pos.y * c.scale, std::round(v.pos.y * c.scale), 1e-3f) << c.scale;
            }
        }
        // The expected count leaves no room for the extra vertices an anti-aliased fringe would
        // add.
        EXPECT_EQ(vertices, 4 * 6) << c.scale;  // plain rectangles: no faded fringe
    }
}

// The kit's checkbox: ImGui's, with the outline of the kit's widget states on its box.
TEST(Checkbox, FlipsOnAClickAndOutlinesItsState) {
    test::ImGuiHarness harness;
    bool value = false;
    ImRect box;
    const ImDrawData* data = nullptr;
    // After drawing, the box is taken as a square of frame height at the item's top-left, the part
    // the theme outlines.
    auto frame = [&] {
        data = &harness.window_frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(100.0f, 100.0f));
            ui::checkbox("Snap", value);
            const float side = ImGui::GetFrameHeight();
            const ImVec2 min = ImGui::GetItemRectMin();
            box = ImRect(min.x, min.y, min.x + side, min.y + side);
        });
    };
    // Counts vertices of the colour within 2 px around the box, enough to take in the outline and
    // its fringe.
    auto outlined = [&](ImU32 color) {
        return test::count_vertices(*data, color, ImVec2(box.Min.x - 2, box.Min.y - 2),
                                   ImVec2(box.Max.x + 2, box.Max.y + 2)) > 0;
    };
    frame();
    EXPECT_TRUE(outlined(ui::Palette::line));
    harness.move(box.GetCenter().x, box.GetCenter().y);
    frame();
    // Two frames after the move, so the hover state is settled before it is checked.
    frame();
    EXPECT_TRUE(outlined(ui::ThemeColors::hovered_outline));
    EXPECT_FALSE(outlined(ui::Palette::line));
    harness.press();
    // While pressed, the outline turns to the accent colour and the hover outline is gone.
    frame();
    EXPECT_TRUE(outlined(ui::Palette::accent));
    EXPECT_FALSE(outlined(ui::ThemeColors::hovered_outline));
    harness.release();
    // The release completes the click: the value flips and, with the pointer still over the box,
    // the hover outline returns.
    frame();
    EXPECT_TRUE(value);
    EXPECT_TRUE(outlined(ui::ThemeColors::hovered_outline));
}

}  // namespace
