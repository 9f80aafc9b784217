/*
 * Checks the cycle scope's geometry and drawing. It covers the plot rectangle and how a 64-value
 * cycle maps into points, the peak that scales every trace, and the stroke colour and width of
 * each slot. Through a frame fixture, it also checks which palette colours a drawn scope paints
 * before and after its snapshot is written.
 */
#include "plugins/common/ui/palette.h"
#include "plugins/velto/ui/cycle_scope.h"
#include "tests/page/page_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using velto::Scope;
using velto::Snapshot;

// A 640 x 140 scope at the origin. Its plot is inset 10 px on each side, 20 px at the top and 8 px
// at the bottom.
const ImRect kScope(0.0f, 0.0f, 640.0f, 140.0f);

TEST(CycleScope, PlotRectAndPeakMapping) {
    const ImRect plot = velto::scope_plot_rect(kScope);
    EXPECT_EQ(plot.Min.x, 10.0f);
    EXPECT_EQ(plot.Min.y, 20.0f);
    EXPECT_EQ(plot.Max.x, 630.0f);
    EXPECT_EQ(plot.Max.y, 132.0f);
    std::array<float, 64> values{};
    values[0] = 0.5f;
    values[63] = -0.5f;
    const std::vector<ImVec2> points = velto::scope_cycle_points(values, plot, 0.5f);
    ASSERT_EQ(points.size(), 64u);
    // The returned vector is sized for exactly the 64 points, with no spare capacity.
    EXPECT_EQ(points.capacity(), 64u);
    // The middle of the plot is (20 + 132) / 2. A value equal to the peak lies 0.48 of the 112 px
    // height, 53.76 px, from it.
    const float mid = 76.0f;
    EXPECT_FLOAT_EQ(points[0].x, plot.Min.x);
    EXPECT_FLOAT_EQ(points[63].x, plot.Max.x);
    // The points share the 620 px width over 63 gaps, so the last one lands on Max.x.
    EXPECT_NEAR(points[1].x - points[0].x, plot.GetWidth() / 63.0f, 1e-4f);
    EXPECT_NEAR(points[0].y, mid - 53.76f, 1e-4f);   // +peak above the middle
    EXPECT_NEAR(points[63].y, mid + 53.76f, 1e-4f);  // -peak below it
    EXPECT_FLOAT_EQ(points[5].y, mid);

    // The _into form appends after whatever the vector already holds: 3 existing plus 64 points
    // gives 67.
    std::vector<ImVec2> appended(3);
    velto::scope_cycle_points_into(values, plot, 0.5f, appended);
    EXPECT_EQ(appended.size(), 67u);
    EXPECT_EQ(appended[3].y, points[0].y);
}

TEST(CycleScope, PeakOverAllSlotsSkipsNaN) {
    const struct {
        const char* name;
        float slot6_value;
        float slot7_value;
        float peak;
    } cases[] = {
        {"all zero", 0.0f, 0.0f, 1e-6f},
        {"drawn slot", -0.25f, 0.0f, 0.25f},
        {"louder slot 7 scales", 0.25f, 0.8f, 0.8f},
        {"NaN skipped", 0.25f, NAN, 0.25f},
    };
    // An all-zero scope gives a floor of 1e-6 rather than zero. Negative values count by their
    // magnitude, slot 7 counts too, and NaN is ignored.
    for (const auto& c : cases) {
        Scope scope{};
        scope[6][10] = c.slot6_value;
        scope[7][3] = c.slot7_value;
        EXPECT_FLOAT_EQ(velto::scope_peak(scope), c.peak) << c.name;
    }
}

TEST(CycleScope, TraceStrokesLookLikeThePremultipliedTable) {
    // Premultiplied colours of slots 0..5; ImGui blends straight alpha, so each stroke carries
    // meter_in's red, green and blue at the table's alpha.
    const int table[6][4] = {{22, 23, 24, 31},  {37, 38, 41, 51},  {52, 54, 57, 71},
                             {66, 69, 73, 92},  {81, 84, 90, 112}, {96, 100, 106, 133}};
    for (size_t slot = 0; slot < 6; ++slot) {
        const velto::ScopeStroke stroke = velto::scope_stroke(slot);
        const ImU32 c = stroke.color;
        const int a = int(c >> IM_COL32_A_SHIFT & 0xFF);
        EXPECT_EQ(stroke.width, 1.0f);
        EXPECT_EQ(a, table[slot][3]) << slot;
        for (int ch = 0; ch < 3; ++ch) {
            const int straight = int(c >> (ch * 8) & 0xFF);
            // The straight channel multiplied by the alpha must give the table's premultiplied
            // value to within 1.
            EXPECT_NEAR(straight * a / 255.0, table[slot][ch], 1.0) << slot << " channel " << ch;
        }
    }
    // Slot 6 is drawn wider, in the accent colour.
    EXPECT_EQ(velto::scope_stroke(6).width, 2.0f);
    EXPECT_EQ(velto::scope_stroke(6).color, ui::Palette::accent);
}

TEST(CycleScope, DrawsTracesOnlyOnceWritten) {
    for (const bool written : {false, true}) {
        Snapshot snapshot;
        snapshot.scope_written = written;
        for (size_t i = 0; i < 64; ++i) snapshot.scope[6][i] = std::sin(float(i) * 0.1f);
        snapshot.scope[7][0] = 100.0f;  // scales the others, never drawn
        page_test::Frames frames([&] { velto::cycle_scope(snapshot, 140.0f); });
        const ImDrawData& data = frames.run();
        // The region checked is 1024 x 140 at (8, 8), so the plot runs from y 28 to y 140.
        const ImRect rect(8.0f, 8.0f, 1032.0f, 148.0f);
        EXPECT_TRUE(page_test::painted(data, ui::Palette::scope_bg, rect)) << written;
        EXPECT_TRUE(page_test::painted(data, ui::Palette::scope_grid, rect)) << written;
        // "play a note" in text_faint only while nothing has been written.
        EXPECT_EQ(page_test::painted(data, ui::Palette::text_faint, rect).has_value(), !written);
        const auto accent = page_test::painted(data, ui::Palette::accent, rect);
        EXPECT_EQ(accent.has_value(), written);
        if (accent) {
            // Slot 7's 100 makes the peak: the sine of slot 6 stays within 0.48 % of the middle.
            const float mid = (28.0f + 140.0f) / 2.0f;
            // With a peak of 100, slot 6's unit sine reaches only 0.48 % of the plot each way. It
            // must stay under 2 % of 112 px, plus 4 px of slack.
            EXPECT_LT(accent->GetHeight(), 0.02f * 112.0f + 4.0f);
            EXPECT_NEAR((accent->Min.y + accent->Max.y) / 2.0f, mid, 2.5f);
        }
    }
}

}  // namespace
