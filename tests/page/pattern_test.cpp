/*
 * Tests the pattern editor's geometry (y to whole-decibel levels, x to saturated columns, bar and
 * grit-square rectangles), its bar and grit colours, and the presets row, then drives the editor
 * and the row with clicks and drags in headless frames. PatternFrames draws the editor at the
 * harness window's 8 px content corner, so its PatternGeometry over (8, 8)–(1032, 180) matches
 * what is drawn. Its at() and square() turn a column and level into a pointer position. The last
 * test draws at scales 1 and 2 to measure the bars' edge fade in device pixels.
 */
#include "plugins/common/ui/palette.h"
#include "plugins/velto/ui/page_widgets.h"
#include "plugins/velto/ui/pattern_editor.h"
#include "plugins/velto/ui/pattern_presets.h"
#include "tests/page/page_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using velto::PatternGeometry;
using velto::Settings;

// The 96 px plot gives 4 px per dB. Levels round half away from zero and clamp to the range -24 to
// 0, both above the plot and below it down to the bar area. Worked: g.top + 2 px is -0.5 dB, which
// rounds to -1. The grit row starts more than 2 px below the bottom line.
TEST(PatternGeometry, LevelsInWholeDecibels) {
    // A plot 96 px tall: 4 px per dB.
    const PatternGeometry g(ImRect(0.0f, 0.0f, 650.0f, 144.0f));
    ASSERT_EQ(g.height(), 96.0f);
    const struct {
        float y;
        float level;
    } cases[] = {
        {-50.0f, 0.0f},              // above the rectangle
        {5.0f, 0.0f},                // caption area
        {g.top, 0.0f},               // very top of a column
        {g.top + 1.6f, 0.0f},        // -0.4 dB
        {g.top + 2.0f, -1.0f},       // -0.5 dB, half away from zero
        {g.top + 94.0f, -24.0f},     // -23.5 dB
        {g.bottom, -24.0f},          // the bottom line
        {g.bottom + 2.0f, -24.0f},   // 2 px below it, still the bar area
    };
    for (const auto& c : cases) {
        EXPECT_EQ(g.level_at(c.y), c.level) << c.y;
        // EXPECT_EQ counts -0 as equal to 0, so the sign bit is checked separately.
        EXPECT_FALSE(std::signbit(g.level_at(c.y)) && c.level == 0.0f) << "negative zero at " << c.y;
    }
    EXPECT_FALSE(g.in_grit_row(g.bottom + 2.0f));
    EXPECT_TRUE(g.in_grit_row(g.bottom + 2.5f));
}

TEST(PatternGeometry, ColumnsSaturate) {
    // The 16 columns end at 34 + 16 * 40 = 674, so x 674 is already past the last one and
    // saturates to 15. NaN and very low x go to column 0, and very high or infinite x go to column
    // 15.
    const PatternGeometry g(ImRect(0.0f, 0.0f, 684.0f, 172.0f));  // 40 px columns from x = 34
    const struct {
        float x;
        size_t column;
    } cases[] = {{NAN, 0}, {-1e30f, 0}, {0.0f, 0}, {34.0f, 0}, {73.9f, 0}, {74.0f, 1},
                 {674.0f, 15}, {1e30f, 15}, {INFINITY, 15}};
    for (const auto& c : cases) EXPECT_EQ(g.column_at(c.x), c.column) << c.x;
    // 0 dB fills the column between the lines, -24 dB leaves the 2 px stub.
    EXPECT_EQ(g.bar(3, 0.0f).Min.y, g.top);
    EXPECT_EQ(g.bar(3, -24.0f).Min.y, g.bottom - 2.0f);
    // Bars are inset 3 px from each side of their column: column 3 spans x 154 to 194, so its bar
    // spans 157 to 191.
    EXPECT_EQ(g.bar(3, -12.0f).Min.x, 34.0f + 3.0f * 40.0f + 3.0f);
    EXPECT_EQ(g.bar(3, -12.0f).Max.x, 34.0f + 4.0f * 40.0f - 3.0f);
    EXPECT_EQ(g.grit_square(0).GetWidth(), 9.0f);
    EXPECT_EQ((g.grit_square(0).Min.y + g.grit_square(0).Max.y) / 2.0f, 172.0f - 16.0f);
}

// The current step gets the playing colour only while a note is shown; otherwise it looks like any
// step within the pattern. Any index at or past steps gets the beyond colour, even when it is the
// current step. A grit square is filled when it is on. Its colour is grit_on only within the steps
// and with grit above -60 dB; exactly -60 counts as silent.
TEST(PatternColours, BarsAndGritSquares) {
    velto::Snapshot snapshot;
    snapshot.step = 2;
    // Straight-alpha forms of text_faint 20 %, text_bright 85 % and accent 85 %.
    const ImU32 beyond = IM_COL32(70, 74, 82, 51);
    const ImU32 playing = IM_COL32(232, 233, 236, 217);
    const ImU32 active = IM_COL32(255, 1, 96, 217);
    EXPECT_EQ(velto::pattern_bar_color(2, 4, snapshot), active);  // no note shown: no highlight
    snapshot.note_shown = true;
    EXPECT_EQ(velto::pattern_bar_color(2, 4, snapshot), playing);
    EXPECT_EQ(velto::pattern_bar_color(1, 4, snapshot), active);
    EXPECT_EQ(velto::pattern_bar_color(4, 4, snapshot), beyond);
    snapshot.step = 5;
    EXPECT_EQ(velto::pattern_bar_color(5, 4, snapshot), beyond);

    const struct {
        size_t i;
        bool on;
        float grit_db;
        bool filled;
        ImU32 color;
    } squares[] = {
        {0, true, -9.0f, true, ui::Palette::grit_on},
        {0, true, -60.0f, true, ui::Palette::text_faint},
        {0, true, -59.9f, true, ui::Palette::grit_on},
        {6, true, -9.0f, true, ui::Palette::text_faint},  // beyond the steps
        {0, false, -9.0f, false, ui::Palette::text_faint},
        {6, false, -9.0f, false, ui::Palette::text_faint},
    };
    for (const auto& c : squares) {
        const velto::GritSquareLook look = velto::grit_square_look(c.i, c.on, 4, c.grit_db);
        EXPECT_EQ(look.filled, c.filled) << c.i << " " << c.grit_db;
        EXPECT_EQ(look.color, c.color) << c.i << " " << c.grit_db;
    }
}

// The editor alone at the harness window's cursor, 1024 px wide and 172 px tall.
struct PatternFrames : page_test::Frames {
    Settings settings = Settings::defaults();
    velto::EditorState state;
    // Matches the editor as drawn: 1024 px wide and 172 px tall from the window's content corner
    // at (8, 8).
    PatternGeometry g{ImRect(8.0f, 8.0f, 1032.0f, 180.0f)};
    PatternFrames()
        : Frames([this] {
              state.help = "none";
              velto::pattern_editor(settings, state, 172.0f);
          }) {
        run();
    }
    // x is the column's centre. y maps the level linearly, with 0 dB at g.top and -24 dB at g.top
    // + height; for example, -12 dB lands halfway down.
    ImVec2 at(size_t column, float level_db) const {
        return ImVec2(g.left + (float(column) + 0.5f) * g.column_width(),
                      g.top + g.height() * (level_db / -24.0f));
    }
    ImVec2 square(size_t column) const { return g.grit_square(column).GetCenter(); }
};

// A click within the steps sets that column's gain. A click beyond them also lengthens the pattern
// to column + 1, so column 9 gives 10 steps. A double-click restores 0 dB and still lengthens. No
// case touches grit.
TEST(PatternEditor, ClicksSetLevelsAndLengthen) {
    const struct {
        const char* name;
        size_t column;
        float level;
        bool twice;  // a double-click
        float gain;
        size_t steps;
    } cases[] = {
        {"within the steps", 2, -12.0f, false, -12.0f, 4},
        {"beyond lengthens", 9, -6.0f, false, -6.0f, 10},
        {"double-click beyond", 12, -18.0f, true, 0.0f, 13},
        {"double-click within", 2, -18.0f, true, 0.0f, 4},
    };
    for (const auto& c : cases) {
        PatternFrames f;
        if (c.twice) {
            f.double_click(f.at(c.column, c.level));
        } else {
            f.click(f.at(c.column, c.level));
        }
        EXPECT_EQ(f.settings.gains[c.column], c.gain) << c.name;
        EXPECT_EQ(f.settings.steps, c.steps) << c.name;
        EXPECT_EQ(f.settings.grit, Settings::defaults().grit) << c.name;
    }
}

// Defaults have grit[9] on. Clicking its square toggles it even though it is beyond the 4 steps,
// and it lengthens nothing and leaves the gains alone.
TEST(PatternEditor, GritSquaresFlipAlsoBeyondTheSteps) {
    PatternFrames f;
    f.click(f.square(9));
    EXPECT_FALSE(f.settings.grit[9]);
    EXPECT_EQ(f.settings.steps, 4u);
    EXPECT_EQ(f.settings.gains, Settings::defaults().gains);
    f.click(f.square(9));
    EXPECT_TRUE(f.settings.grit[9]);
}

TEST(PatternEditor, DragsPaintAcrossColumnsAndPastTheEdges) {
    PatternFrames f;
    // Drags from column 10 to x 2000, past the editor's right edge, over 40 frames so every column
    // gets a pointer position. Columns 10 to 15 get the level, and steps reaches the 16 maximum.
    f.drag(f.at(10, -6.0f), ImVec2(2000.0f, f.at(0, -6.0f).y), 40);
    for (size_t c = 10; c < 16; ++c) EXPECT_EQ(f.settings.gains[c], -6.0f) << c;
    EXPECT_EQ(f.settings.steps, 16u);

    PatternFrames up;
    up.settings.gains[1] = -14.0f;
    // Drags far above the plot: the level clamps to 0 dB, and it must be positive zero.
    up.drag(up.at(1, -14.0f), ImVec2(up.at(1, 0.0f).x, -300.0f), 4);
    EXPECT_EQ(up.settings.gains[1], 0.0f);
    EXPECT_FALSE(std::signbit(up.settings.gains[1]));
}

TEST(PatternEditor, HelpOnHoverOnly) {
    PatternFrames f;
    EXPECT_EQ(f.state.help, "none");
    // The body resets the help to "none" each frame, so the text appears only in frames where the
    // editor is hovered.
    f.move(f.at(3, -3.0f));
    EXPECT_EQ(f.state.help, velto::PATTERN_EDITOR_HELP);
    f.move(ImVec2(500.0f, 400.0f));
    EXPECT_EQ(f.state.help, "none");
}

TEST(PatternEditor, PaintsBarsOfTheDefaultFry) {
    PatternFrames f;
    const ImDrawData& data = f.run();
    const ImU32 active = IM_COL32(255, 1, 96, 217);
    for (size_t i = 0; i < 4; ++i) {
        // Each of the default four bars must show active-colour vertices within 1 px of its
        // expected rectangle, with its top within 1 px.
        const ImRect expected = f.g.bar(i, Settings::defaults().gains[i]);
        const auto bar = page_test::painted(data, active, ImRect(expected.Min - ImVec2(1, 1),
                                                                 expected.Max + ImVec2(1, 1)));
        ASSERT_TRUE(bar) << i;
        EXPECT_NEAR(bar->Min.y, expected.Min.y, 1.0f) << i;
    }
    EXPECT_TRUE(page_test::painted(data, IM_COL32(70, 74, 82, 51)));  // bars beyond the steps
}

TEST(PatternPresets, SelectionFollowsStepsAndGains) {
    Settings s = Settings::defaults();
    const auto selected = [&] {
        std::string names;
        // preset_selected compares steps and the gains within them, so a gain beyond the steps
        // counts only once steps grows to include it.
        for (const auto& p : velto::PATTERN_PRESETS) {
            if (velto::preset_selected(p, s)) names += std::string(p.name) + " ";
        }
        return names;
    };
    EXPECT_EQ(selected(), "Fry ");
    s.steps = 5;
    EXPECT_EQ(selected(), "");
    s.steps = 4;
    EXPECT_EQ(selected(), "Fry ");
    s.gains[2] = -6.0f;
    EXPECT_EQ(selected(), "");
    s = Settings::defaults();
    s.gains[9] = -3.0f;  // beyond the steps: not compared
    EXPECT_EQ(selected(), "Fry ");
    s.steps = 10;  // as a bar set there lengthens the pattern
    EXPECT_EQ(selected(), "");
    // steps_text pads single digits to two characters with a leading space.
    EXPECT_EQ(velto::steps_text(7), " 7");
    EXPECT_EQ(velto::steps_text(16), "16");
    EXPECT_EQ(velto::steps_text(1), " 1");
}

// The presets row alone, at the harness window's cursor.
struct PresetFrames : page_test::Frames {
    Settings settings = Settings::defaults();
    velto::EditorState state;
    PresetFrames() : Frames([this] { velto::pattern_preset_row(settings, state); }) { run(); }
};

TEST(PatternPresets, ClicksApplyPresetsAndStepButtonsStopAtTheEnds) {
    PresetFrames f;
    // The selected preset (Fry) is the one selectable with the selection fill.
    const auto fry = page_test::painted(*f.last, ui::ThemeColors::selection_fill);
    ASSERT_TRUE(fry);
    // Presets stand left to right: Double is two before Fry.
    const float preset_height = velto::page::framed_text_size("Fry", 13.0f).y;
    ASSERT_NEAR(fry->GetHeight(), preset_height, 1.0f);
    const float spacing = 10.0f;
    const float triple = velto::page::framed_text_size("Triple", 13.0f).x;
    const float dbl = velto::page::framed_text_size("Double", 13.0f).x;
    // Set before the click to show that applying a preset leaves grit alone.
    f.settings.grit[1] = false;
    // Double gives 2 steps, with 0 and -9 dB, and zeroes every other gain.
    f.click(ImVec2(fry->Min.x - spacing - triple - spacing - dbl / 2.0f, fry->GetCenter().y));
    EXPECT_EQ(f.settings.steps, 2u);
    EXPECT_EQ(f.settings.gains[0], 0.0f);
    EXPECT_EQ(f.settings.gains[1], -9.0f);
    for (size_t i = 2; i < 16; ++i) EXPECT_EQ(f.settings.gains[i], 0.0f) << i;
    EXPECT_FALSE(f.settings.grit[1]);
    EXPECT_EQ(std::string(velto::PATTERN_PRESETS[1].name), "Double");
    EXPECT_TRUE(velto::preset_selected(velto::PATTERN_PRESETS[1], f.settings));

    // The step buttons: the widget_fill frames at the row's end.
    const auto buttons = page_test::painted(f.run(), ui::ThemeColors::widget_fill);
    ASSERT_TRUE(buttons);
    const float button = velto::page::framed_text_size("+", 14.0f).x;
    const ImVec2 minus(buttons->Min.x + button / 2.0f, buttons->GetCenter().y);
    const ImVec2 plus(buttons->Max.x - button / 2.0f, buttons->GetCenter().y);
    // Steps stop at 1 going down and at 16 going up.
    f.click(minus);
    EXPECT_EQ(f.settings.steps, 1u);
    EXPECT_EQ(f.state.help, velto::STEPS_HELP);
    f.click(minus);
    EXPECT_EQ(f.settings.steps, 1u);
    f.settings.steps = 15;
    f.click(plus);
    EXPECT_EQ(f.settings.steps, 16u);
    f.click(plus);
    EXPECT_EQ(f.settings.steps, 16u);
}

}  // namespace

namespace {

// The bars' edges fade over one device pixel at every scale, as at scale 1, not over one logical
// pixel (two device pixels at scale 2).
TEST(PatternColours, BarEdgesFadeOverOneDevicePixel) {
    // At each scale, the faded colour is the bar colour with alpha cleared, which is what the edge
    // fringe fades to. The fringe must extend 1 / scale logical px past the solid fill on the left
    // and bottom, which is one device pixel.
    for (const float scale : {1.0f, 2.0f}) {
        test::ImGuiHarness harness({1040.0f, 650.0f}, scale);
        Settings settings = Settings::defaults();
        velto::EditorState state;
        const ImDrawData& data = harness.window_frame([&] {
            ImGui::SetCursorScreenPos(ImVec2(20.0f, 20.0f));
            velto::pattern_editor(settings, state, 172.0f);
        });
        const ImU32 bar = velto::pattern_bar_color(0, settings.steps, state.snapshot);
        const ImU32 faded = bar & ~IM_COL32_A_MASK;
        const auto inner = page_test::painted(data, bar);
        const auto outer = page_test::painted(data, faded, ImRect(0, 0, 1040, 650));
        ASSERT_TRUE(inner && outer) << scale;
        EXPECT_NEAR(inner->Min.x - outer->Min.x, 1.0f / scale, 1e-3f) << scale;
        EXPECT_NEAR(outer->Max.y - inner->Max.y, 1.0f / scale, 1e-3f) << scale;
    }
}

}  // namespace
