/*
 * Tests the note panel's texts, the seed selector, the knob grid, the help line, the editor body's
 * pointer and view state, and the cards' layout, mostly by running headless frames and finding
 * widgets by the colours they paint. Page tests build a PageFrames, read positions back from the
 * draw data (knob face tops, card strokes, selection fills), then move, click or double-click
 * there and check Settings and EditorState. The seed test syncs every frame through sync_params
 * into a GestureRecorder, so it checks the host events a click produces. The helpers knob_tops and
 * card_tops group vertices by x and rely on the default page layout: knobs below y 400, card tops
 * about 42 px down.
 */
#include "plugins/common/ui/palette.h"
#include "plugins/common/ui/widgets.h"
#include "plugins/velto/ui/editor_body.h"
#include "plugins/velto/ui/knob_grid.h"
#include "plugins/velto/ui/note_panel.h"
#include "plugins/velto/ui/page_widgets.h"
#include "plugins/velto/ui/pattern_editor.h"
#include "plugins/velto/ui/pattern_presets.h"
#include "src/editor_sync.h"
#include "src/velto_params.h"
#include "tests/page/page_fixture.h"
#include "tests/support/gesture_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using velto::Seed;
using velto::Settings;
using velto::Snapshot;

// The colour knob_tops searches for; each knob face paints its top rim in it.
constexpr ImU32 kKnobFaceTop = IM_COL32(78, 82, 90, 255);

// Each case sets three Snapshot fields and checks all four helpers. The colour follows note_shown
// alone (shown at 0 Hz is still bright), while the name needs a positive, finite frequency. A
// frequency that is kept after the note ends reads as "holding". Zero, NaN or negative frequencies
// give "no note yet" and an empty cycle text. Worked: 55 Hz gives 1000 / 55 = 18.18 ms, shown as
// 18.2; 43.7 Hz gives 22.88, shown as 22.9.
TEST(NotePanel, Texts) {
    const struct {
        const char* name;
        bool shown;
        float hz;
        uint8_t note;
        const char* note_text;
        ImU32 note_color;
        const char* frequency;
        const char* cycle;
    } cases[] = {
        {"before any Snapshot", false, 0.0f, 0, "\xE2\x80\x94", ui::Palette::text_faint, "no note yet", ""},
        {"a followed note", true, 55.0f, 33, "A1", ui::Palette::text_bright, "55.0 Hz",
         "one cycle = 18.2 ms"},
        {"note ended", false, 55.0f, 33, "\xE2\x80\x94", ui::Palette::text_faint, "holding 55.0 Hz",
         "one cycle = 18.2 ms"},
        {"shown at 0 Hz", true, 0.0f, 33, "\xE2\x80\x94", ui::Palette::text_bright, "no note yet", ""},
        {"43.7 Hz", true, 43.7f, 29, "F1", ui::Palette::text_bright, "43.7 Hz", "one cycle = 22.9 ms"},
        {"NaN", true, NAN, 29, "\xE2\x80\x94", ui::Palette::text_bright, "no note yet", ""},
        {"negative", false, -3.0f, 29, "\xE2\x80\x94", ui::Palette::text_faint, "no note yet", ""},
    };
    for (const auto& c : cases) {
        Snapshot s;
        s.note_shown = c.shown;
        s.frequency_hz = c.hz;
        s.note = c.note;
        EXPECT_EQ(velto::note_name_text(s), c.note_text) << c.name;
        EXPECT_EQ(velto::note_name_color(s), c.note_color) << c.name;
        EXPECT_EQ(velto::frequency_text(s), c.frequency) << c.name;
        EXPECT_EQ(velto::cycle_length_text(s), c.cycle) << c.name;
    }
}

// The seed selector alone, each frame synced as the editor does.
struct SeedFrames : page_test::Frames {
    // The widget edits this copy; the frame compares it with the copy taken before, so only the
    // current frame's change reaches the host.
    Settings settings = Settings::defaults();
    std::string help;
    // Records begin, set and end calls as strings, which each frame drains into events.
    test::GestureRecorder host;
    // Open-gesture flags per float knob, kept across frames and handed to sync_params each time.
    std::array<bool, velto::FLOAT_KNOB_COUNT> gesture_open{};
    std::vector<std::string> events;
    SeedFrames()
        : Frames([this] {
              // Taken before seed_selector runs, so sync_params sees exactly what this frame's
              // click changed.
              const Settings old_settings = settings;
              // Reset every frame, so after a click the test sees only the help that the widget
              // wrote in the latest frame.
              help = "none";
              velto::seed_selector(settings.seed, help);
              velto::sync_params(*host.params, host.setter, old_settings, settings, false,
                                 gesture_open);
              for (const std::string& e : host.take()) events.push_back(e);
          }) {
        run();
    }
    // Centre of the first button: the harness window's 8 px content offset plus half the framed
    // width, at y 20 inside the row.
    static ImVec2 same() {
        return ImVec2(8.0f + velto::page::framed_text_size("SAME EVERY NOTE", 12.0f).x / 2.0f, 20.0f);
    }
    // FREE stands 10 px after the first button, so its centre is half its own width past that gap.
    static ImVec2 free() {
        return ImVec2(8.0f + velto::page::framed_text_size("SAME EVERY NOTE", 12.0f).x + 10.0f +
                          velto::page::framed_text_size("FREE", 12.0f).x / 2.0f,
                      20.0f);
    }
};

// Defaults already select SameEveryNote, so clicking it changes nothing and sends no events,
// though it still sets the help. A real switch sends one begin, set and end triple carrying the
// seed's index: 1 for Free and 0 for back.
TEST(SeedSelector, ClickSendsOneGestureAndTheSelectedOneNothing) {
    SeedFrames f;
    f.click(SeedFrames::same());
    EXPECT_EQ(f.settings.seed, Seed::SameEveryNote);
    EXPECT_TRUE(f.events.empty());
    EXPECT_EQ(f.help, velto::SEED_SAME_HELP);
    f.click(SeedFrames::free());
    EXPECT_EQ(f.settings.seed, Seed::Free);
    EXPECT_EQ(f.events, (std::vector<std::string>{"begin seed", "set seed 1", "end seed"}));
    EXPECT_EQ(f.help, velto::SEED_FREE_HELP);
    f.events.clear();
    f.click(SeedFrames::same());
    EXPECT_EQ(f.events, (std::vector<std::string>{"begin seed", "set seed 0", "end seed"}));
}

// The checkbox is found as the box of widget_fill vertices in the first frame. Defaults have snap
// on, so the first click turns it off and the second turns it back on.
TEST(NotePanel, SnapCheckboxFlipsAndExplainsItself) {
    Settings settings = Settings::defaults();
    velto::EditorState state;
    page_test::Frames f([&] {
        state.help = "none";
        velto::note_panel(settings, state);
    });
    const auto box = page_test::painted(f.run(), ui::ThemeColors::widget_fill);
    ASSERT_TRUE(box);
    f.click(box->GetCenter());
    EXPECT_FALSE(settings.snap);
    EXPECT_EQ(state.help, velto::SNAP_HELP);
    f.click(box->GetCenter());
    EXPECT_TRUE(settings.snap);
    // Clicked, it keeps ImGui's focus but shows none, and the help text goes with the pointer.
    f.move(ImVec2(600.0f, 600.0f));
    EXPECT_EQ(state.help, "none");
}

// The tops of the knobs' faces on the page, left to right: the rim vertices painted in the face's
// top colour, one cluster per knob, below the cards row.
std::vector<ImVec2> knob_tops(const ImDrawData& data) {
    // A vertex within 10 px in x of a stored top joins that knob's group, and the group keeps its
    // topmost (smallest y) vertex. Sorting by x makes index i the i-th knob from the left.
    std::vector<ImVec2> tops;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) {
            // Skips the face colour above y 400, which is the cards row on the default 650 px
            // page.
            if (v.col != kKnobFaceTop || v.pos.y < 400.0f) continue;
            auto near = std::find_if(tops.begin(), tops.end(),
                                     [&](ImVec2 t) { return std::fabs(t.x - v.pos.x) < 10.0f; });
            if (near == tops.end()) {
                tops.push_back(v.pos);
            } else if (v.pos.y < near->y) {
                *near = v.pos;
            }
        }
    }
    std::sort(tops.begin(), tops.end(), [](ImVec2 a, ImVec2 b) { return a.x < b.x; });
    return tops;
}

// First pins the label order and the main view's indices. Then, in each view, knob i's centre must
// be at 15 + i * (column + 10) + column / 2, where column comes from knob_column_width over the
// 1010 px content and 10 px separates columns. All the tops must share one y.
TEST(KnobGrid, ViewsShowTheirKnobsInEqualColumns) {
    Settings settings = Settings::defaults();
    std::vector<std::string> labels;
    for (const auto& spec : velto::knob_specs(settings, Settings::defaults())) labels.push_back(spec.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Level", "Time", "Grit", "Edge", "Tone", "Position",
                                                "Length", "Gate", "Mix", "Output"}));
    std::vector<std::string> main_view;
    for (size_t i : velto::knob_view(false)) main_view.push_back(labels[i]);
    EXPECT_EQ(main_view, (std::vector<std::string>{"Level", "Time", "Grit", "Mix", "Output"}));
    EXPECT_EQ(velto::knob_view(true).size(), 10u);

    for (const bool advanced : {false, true}) {
        page_test::PageFrames page;
        page.state.advanced = advanced;
        const std::vector<ImVec2> tops = knob_tops(page.run());
        const size_t n = advanced ? 10 : 5;
        ASSERT_EQ(tops.size(), n) << advanced;
        // The controls card's content spans the page less the card's 15 px on each side.
        const float column = velto::knob_column_width(1040.0f - 30.0f, n);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(tops[i].x, 15.0f + float(i) * (column + 10.0f) + column / 2.0f, 0.6f)
                << advanced << " " << i;
            EXPECT_NEAR(tops[i].y, tops[0].y, 0.01f);
        }
    }
}

// In the advanced view, tops[7] is Gate and tops[4] is Tone by the label order. Aiming 15 px below
// a knob's top lands in its face. A double-click restores only that knob's default, so mix keeps
// its 100.
TEST(KnobGrid, DoubleClickGivesTheTablesDefault) {
    page_test::PageFrames page;
    page.state.advanced = true;
    page.settings.gate = -30.0f;
    page.settings.tone = 40.0f;
    const std::vector<ImVec2> tops = knob_tops(page.run());
    ASSERT_EQ(tops.size(), 10u);
    const float below_top = 15.0f;  // into the face
    page.double_click(tops[7] + ImVec2(0.0f, below_top));
    EXPECT_EQ(page.settings.gate, -42.0f);
    page.double_click(tops[4] + ImVec2(0.0f, below_top));
    EXPECT_EQ(page.settings.tone, 12.0f);
    EXPECT_EQ(page.settings.mix, 100.0f);
}

// Covers the help line's order: hovering the knob, an empty corner, the selected preset and the
// pattern editor each set their text, or the default for the corner. Then a knob holding keyboard
// focus outranks a preset that is only hovered.
TEST(HelpLine, TheLastQualifyingWidgetWins) {
    page_test::PageFrames page;
    const std::vector<ImVec2> tops = knob_tops(page.run());
    ASSERT_EQ(tops.size(), 5u);
    const ImVec2 level_knob = tops[0] + ImVec2(0.0f, 15.0f);
    // Fry, the selected preset, is the selection fill between the cards row and the knobs.
    const auto fry = page_test::painted(*page.last, ui::ThemeColors::selection_fill,
                                        ImRect(0.0f, 380.0f, 1040.0f, tops[0].y));
    ASSERT_TRUE(fry);
    const ImVec2 pattern(500.0f, 250.0f);

    EXPECT_EQ(page.state.help, velto::DEFAULT_HELP_TEXT);
    page.move(level_knob);
    EXPECT_EQ(page.state.help, "Random level per cycle: a rough, living surface.");
    page.move(ImVec2(1000.0f, 630.0f));
    EXPECT_EQ(page.state.help, velto::DEFAULT_HELP_TEXT);
    page.move(fry->GetCenter());
    EXPECT_EQ(page.state.help, "Uneven four-cycle pattern: vocal-fry rattle.");
    page.move(pattern);
    EXPECT_EQ(page.state.help, velto::PATTERN_EDITOR_HELP);

    // A knob with keyboard focus beats the hovered preset, drawn before it.
    page.click(level_knob);
    page.move(fry->GetCenter());
    // An extra frame, so the help has settled after the move.
    page.run();
    EXPECT_EQ(page.state.help, "Random level per cycle: a rough, living surface.");

    // The pattern editor explains itself on hover only, not with keyboard focus.
    page_test::PageFrames other;
    // A fresh page, so no focus is left over from the clicks on the first one.
    other.click(pattern);
    other.move(ImVec2(1000.0f, 630.0f));
    other.run();
    EXPECT_EQ(other.state.help, velto::DEFAULT_HELP_TEXT);
}

// ImGui's button index 1 is the right button; pointer_down must follow it as well as the left one.
TEST(EditorBody, PointerDownFollowsAnyButton) {
    page_test::PageFrames page;
    EXPECT_FALSE(page.state.pointer_down);
    page.harness.move(1000.0f, 630.0f);
    page.harness.input().button(1, true);
    page.run();
    EXPECT_TRUE(page.state.pointer_down);
    page.harness.input().button(1, false);
    page.run();
    EXPECT_FALSE(page.state.pointer_down);
}

TEST(EditorBody, ViewToggleChangesTheGridInTheSameFrame) {
    page_test::PageFrames page;
    // ADVANCED stands right after MAIN: the selection fill in the header is MAIN.
    const auto main_label = page_test::painted(*page.last, ui::ThemeColors::selection_fill,
                                               ImRect(0.0f, 0.0f, 500.0f, 40.0f));
    ASSERT_TRUE(main_label);
    const ImVec2 advanced(main_label->Max.x + 10.0f +
                              velto::page::framed_text_size("ADVANCED", 12.0f).x / 2.0f,
                          main_label->GetCenter().y);
    // Pressed and released here, then only two frames are run rather than click's three, so the
    // grid must already show ten knobs in the last of those frames.
    page.harness.move(advanced.x, advanced.y);
    page.harness.press();
    page.harness.release();
    page.run(2);
    EXPECT_TRUE(page.state.advanced);
    EXPECT_EQ(knob_tops(*page.last).size(), 10u);
}

}  // namespace

namespace {

// The page's top card strokes, 42 px down: the NOTE card's from the left edge and the scope
// card's beyond it.
struct CardTops {
    float note_right = 0.0f, scope_left = 0.0f, scope_right = 0.0f;
};

// Starts with note_right and scope_right at 0 and scope_left at the width; these are returned
// unchanged unless exactly four groups are found, which makes the test's expectations fail.
CardTops card_tops(const ImDrawData& data, float width) {
    CardTops tops{0.0f, width, 0.0f};
    std::vector<float> xs;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) {
            // Keeps the x of line-coloured vertices in the 41 to 44 px band, where the top strokes
            // lie.
            if (v.col == ui::Palette::line && v.pos.y >= 41.0f && v.pos.y <= 44.0f) xs.push_back(v.pos.x);
        }
    }
    std::sort(xs.begin(), xs.end());
    // Four clusters of vertices, one at each card edge: NOTE left, NOTE right, scope left and
    // scope right.
    std::vector<std::pair<float, float>> clusters;
    for (const float x : xs) {
        // A gap of more than 6 px starts a new group; each group keeps its first and last x.
        if (clusters.empty() || x - clusters.back().second > 6.0f) clusters.push_back({x, x});
        clusters.back().second = x;
    }
    if (clusters.size() != 4) return tops;
    tops.note_right = clusters[1].second;
    tops.scope_left = clusters[2].first;
    tops.scope_right = clusters[3].second;
    return tops;
}

// value_left is 70 + 10 + 110 + 10 = 200. The NOTE card's right edge is then 2 * CARD_INSET + 200
// + the ceiled width of "-60.0 dB". The scope card starts 14 px after it and ends at the window's
// width, for levels from -120 to +3 dB and widths from 960 to 1400.
TEST(EditorBody, NoteCardEnclosesItsMetersAndTheScopeCardTakesTheRest) {
    // The meters' values stand past the 210 px column (name box, bar and spacing take 200 px),
    // so the NOTE card's outer width holds the meters' room for a value ("-60.0 dB"), whatever
    // the levels, so the cards do not move while they change; its column stays 210 px.
    const float value_left = 70.0f + 10.0f + 110.0f + 10.0f;
    for (const float level : {-120.0f, -14.6f, -9.0f, 3.0f}) {
        for (const float width : {960.0f, 1040.0f, 1400.0f}) {
            page_test::PageFrames page(ImVec2(width, 650.0f));
            page.state.snapshot.input_db = level;
            page.state.snapshot.output_db = level;
            const CardTops tops = card_tops(page.run(), width);
            const float value_width =
                std::ceil(velto::page::text_size("-60.0 dB", ui::FontFamily::Monospace, 12.0f).x);
            // Makes sure the value really reaches past the column, so the check tests the card
            // enclosing it rather than the column alone.
            ASSERT_GT(value_left + value_width, velto::NOTE_CARD_WIDTH);
            const float note_right = 2.0f * velto::CARD_INSET + value_left + value_width;
            EXPECT_NEAR(tops.note_right, note_right, 1.5f) << width << " " << level;
            EXPECT_NEAR(tops.scope_left, note_right + 14.0f, 1.5f) << width << " " << level;
            EXPECT_NEAR(tops.scope_right, width, 1.5f) << width << " " << level;
        }
    }
}

// The content column stays 210 px wide. The content rectangle grows to the wider of the column and
// the item and to the taller of the item and min_height, and the outer rectangle adds CARD_INSET
// on each side. Example: a 300 px item gives an outer width of 300 + 2 * CARD_INSET.
TEST(Card, EnclosesContentBeyondItsColumnWhichKeepsItsWidth) {
    const struct {
        const char* name;
        ImVec2 item;
        float min_height;
        ImVec2 content;
    } cases[] = {
        {"inside the column", {100.0f, 20.0f}, 0.0f, {210.0f, 20.0f}},
        {"past the column", {300.0f, 20.0f}, 0.0f, {300.0f, 20.0f}},
        {"shorter than the minimum", {100.0f, 20.0f}, 316.0f, {210.0f, 316.0f}},
    };
    for (const auto& c : cases) {
        float column_width = 0.0f;
        ImRect outer;
        page_test::Frames f([&] {
            ImGui::SetCursorScreenPos(ImVec2(20.0f, 30.0f));
            velto::Card card(210.0f, c.min_height);
            column_width = ImGui::GetContentRegionAvail().x;
            ImGui::Dummy(c.item);
            card.end();
            outer = card.outer();
        });
        f.run();
        EXPECT_FLOAT_EQ(column_width, 210.0f) << c.name;
        EXPECT_FLOAT_EQ(outer.Min.x, 20.0f) << c.name;
        EXPECT_FLOAT_EQ(outer.Min.y, 30.0f) << c.name;
        EXPECT_FLOAT_EQ(outer.GetWidth(), c.content.x + 2.0f * velto::CARD_INSET) << c.name;
        EXPECT_FLOAT_EQ(outer.GetHeight(), c.content.y + 2.0f * velto::CARD_INSET) << c.name;
    }
}

}  // namespace
