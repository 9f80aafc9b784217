// The page from the keyboard: Tab's order through the whole page, the help line following the
// focus, Space and Enter as clicks, a focused knob's arrows, and the looks of focused widgets.
#include "plugins/common/ui/palette.h"
#include "plugins/velto/ui/knob_grid.h"
#include "plugins/velto/ui/note_panel.h"
#include "plugins/velto/ui/page_widgets.h"
#include "plugins/velto/ui/pattern_presets.h"
#include "tests/page/page_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using fw::GuiKey;
using velto::Settings;

// The help line's text for each tab stop of the MAIN page, in Tab's order: the header (whose
// widgets leave the help line alone) right to left after the view toggle, the note panel, the
// pattern editor (help on hover only), the presets and step buttons, then each knob and its
// value field.
std::vector<std::string> main_page_tab_order() {
    const std::string none(velto::DEFAULT_HELP_TEXT);
    Settings settings = Settings::defaults();
    const auto knobs = velto::knob_specs(settings, Settings::defaults());
    std::vector<std::string> order(7, none);  // MAIN ADVANCED BYPASS KEY-OFF NOTE MIDI AUDIO
    order.insert(order.end(), {velto::SEED_SAME_HELP, velto::SEED_FREE_HELP, velto::SNAP_HELP, none});
    for (const auto& preset : velto::PATTERN_PRESETS) order.emplace_back(preset.help);
    order.insert(order.end(), {velto::STEPS_HELP, velto::STEPS_HELP});
    for (const size_t index : velto::knob_view(false)) {
        order.emplace_back(knobs[index].help);
        order.push_back(none);
    }
    return order;
}

TEST(PageKeyboard, TabWalksThePageInDrawingOrderAndWraps) {
    page_test::PageFrames page;
    const std::vector<std::string> order = main_page_tab_order();
    for (size_t i = 0; i < order.size() + 2; ++i) {
        page.key(GuiKey::Tab);
        EXPECT_EQ(page.state.help, order[i % order.size()]) << "tab stop " << i;
        EXPECT_TRUE(page.harness.keyboard_wanted()) << i;
    }
    page.key(GuiKey::Escape);
    EXPECT_EQ(page.state.help, velto::DEFAULT_HELP_TEXT);
    EXPECT_FALSE(page.harness.keyboard_wanted());
    // Backwards from nothing: the last value field, then its knob, Output.
    for (size_t i = 1; i <= 2; ++i) {
        page.harness.tab(true);
        page.run(3);
        EXPECT_EQ(page.state.help, order[order.size() - i]) << i;
    }
    EXPECT_EQ(page.settings, Settings::defaults()) << "moving the focus changes nothing";
}

// Tab presses from nothing to reach a widget of the MAIN page.
constexpr int kBypass = 3, kFree = 9, kSnap = 10, kDouble = 13, kPlus = 19, kLevelKnob = 20;

TEST(PageKeyboard, SpaceOrEnterActsAsAClickOnTheFocusedWidget) {
    const struct {
        int tabs;
        GuiKey key;
        const char* what;
        bool (*done)(const Settings&);
    } cases[] = {
        {kBypass, GuiKey::Space, "BYPASS", [](const Settings& s) { return s.bypass; }},
        {kFree, GuiKey::Enter, "FREE", [](const Settings& s) { return s.seed == velto::Seed::Free; }},
        {kSnap, GuiKey::Space, "Snap", [](const Settings& s) { return s.snap != Settings::defaults().snap; }},
        {kDouble, GuiKey::KeypadEnter, "Double", [](const Settings& s) { return s.steps == 2; }},
        {kPlus, GuiKey::Space, "+", [](const Settings& s) { return s.steps == 5; }},
    };
    for (const auto& c : cases) {
        page_test::PageFrames page;
        for (int i = 0; i < c.tabs; ++i) page.key(GuiKey::Tab);
        ASSERT_EQ(page.settings, Settings::defaults()) << c.what;
        page.key(c.key);
        EXPECT_TRUE(c.done(page.settings)) << c.what;
        Settings once = page.settings;
        page.run(3);
        EXPECT_EQ(page.settings, once) << c.what << ": one press, one click";
    }
}

TEST(PageKeyboard, AFocusedKnobTakesTheArrowsAndKeepsTheFocus) {
    page_test::PageFrames page;
    for (int i = 0; i < kLevelKnob; ++i) page.key(GuiKey::Tab);
    const std::string level_help = page.state.help;
    const float level = page.settings.level_jitter;
    for (const GuiKey key : {GuiKey::Up, GuiKey::Right, GuiKey::Left, GuiKey::Up}) page.key(key);
    EXPECT_FLOAT_EQ(page.settings.level_jitter, level + 2.0f);
    EXPECT_EQ(page.state.help, level_help) << "the focus stays on the knob";
    EXPECT_TRUE(page.harness.keyboard_wanted());
    page.key(GuiKey::Escape);
    page.key(GuiKey::Up);
    EXPECT_FLOAT_EQ(page.settings.level_jitter, level + 2.0f) << "no focus, no step";
    EXPECT_FALSE(page.harness.keyboard_wanted());
}

TEST(PageKeyboard, ClickedOrFocusedButtonsLookAtRestAndTheOpenDetailButtonLooksOpen) {
    page_test::PageFrames page;
    for (int i = 0; i < kPlus; ++i) page.key(GuiKey::Tab);
    // Focused by Tab: no pressed fill anywhere, only the focus outline around it.
    EXPECT_FALSE(page_test::painted(page.run(), ui::ThemeColors::pressed_fill));
    const auto outline = page_test::painted(*page.last, ui::Palette::accent, ImRect(500, 420, 600, 460));
    ASSERT_TRUE(outline) << "the Tab focus shows";
    page.key(GuiKey::Escape);
    ASSERT_FALSE(page_test::painted(page.run(), ui::Palette::accent, ImRect(500, 420, 600, 460)));

    // Clicked: pressed while held, at rest once the pointer has gone, though it keeps the focus.
    const ImVec2 plus = outline->GetCenter();
    page.harness.move(plus.x, plus.y);
    page.harness.press();
    EXPECT_TRUE(page_test::painted(page.run(), ui::ThemeColors::pressed_fill));
    page.harness.release();
    page.run(2);
    page.move(ImVec2(500, 600));
    EXPECT_EQ(page.settings.steps, 5u);
    EXPECT_FALSE(page_test::painted(page.run(), ui::ThemeColors::pressed_fill));
    EXPECT_FALSE(page.harness.keyboard_wanted()) << "a clicked button leaves the keyboard to the host";

    // The detail button, hovered with its popup open, has the open look (no hovered fill).
    const float detail_x = 1040.0f - velto::page::framed_text_size("BYPASS", 13.0f).x - 26.0f -
                           velto::page::framed_text_size("KEY OFF", 13.0f).x / 2.0f;
    const ImRect header(700, 0, 1040, 36);
    page.move(ImVec2(detail_x, 16));
    EXPECT_TRUE(page_test::painted(page.run(), ui::ThemeColors::hovered_fill, header)) << "hovered";
    page.click(ImVec2(detail_x, 16));
    EXPECT_FALSE(page_test::painted(page.run(), ui::ThemeColors::hovered_fill, header)) << "open";
    EXPECT_FALSE(page_test::painted(*page.last, ui::ThemeColors::pressed_fill, header));
    EXPECT_TRUE(page_test::painted(*page.last, ui::ThemeColors::widget_fill, header));
}

}  // namespace

namespace {

// Whether the key-lock popup is on show.
bool popup_shown(const ImDrawData& data) {
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const char* owner = data.CmdLists[l]->_OwnerName;
        if (owner && std::strstr(owner, "pitch-detail") && data.CmdLists[l]->VtxBuffer.Size > 0) return true;
    }
    return false;
}

constexpr int kKeyOff = 4;

// The key-lock popup from the keyboard: Space on its button opens it, Tab and Shift+Tab go through
// its controls only (off, minor, major, root only, Follow bends) and wrap there, Space presses
// them, and Escape closes it with the focus back on its button.
TEST(PageKeyboard, TheKeyLockPopupWorksFromTheKeyboard) {
    page_test::PageFrames page;
    for (int i = 0; i < kKeyOff; ++i) page.key(GuiKey::Tab);
    page.key(GuiKey::Space);
    ASSERT_TRUE(popup_shown(*page.last));
    for (int i = 0; i < 5; ++i) page.key(GuiKey::Tab);
    page.key(GuiKey::Space);
    EXPECT_TRUE(page.settings.pitch.bends) << "the fifth control: Follow bends";
    page.key(GuiKey::Tab);  // wraps to "off"
    page.key(GuiKey::Tab);
    page.key(GuiKey::Space);
    EXPECT_EQ(page.settings.pitch.scale, dsp::Scale::Minor);
    page.harness.tab(true);
    page.run(3);
    page.key(GuiKey::Space);
    EXPECT_EQ(page.settings.pitch.scale, dsp::Scale::Off) << "Shift+Tab went back to off";
    EXPECT_EQ(page.settings.source, velto::Source::Audio) << "the focus never left the popup";
    EXPECT_TRUE(popup_shown(*page.last));
    EXPECT_TRUE(page.harness.keyboard_wanted());

    page.key(GuiKey::Escape);
    EXPECT_FALSE(popup_shown(*page.last));
    EXPECT_TRUE(page.harness.keyboard_wanted()) << "the focus is back on the button";
    page.key(GuiKey::Enter);
    EXPECT_TRUE(popup_shown(*page.last)) << "Enter on the button opens the popup again";
    page.key(GuiKey::Escape);
    page.key(GuiKey::Tab);
    EXPECT_EQ(page.settings.source, velto::Source::Audio);
    page.key(GuiKey::Space);
    EXPECT_EQ(page.settings.source, velto::Source::Note) << "Tab goes on from the button to NOTE";
    page.key(GuiKey::Escape);
    EXPECT_FALSE(page.harness.keyboard_wanted());
}

// The pattern editor's rectangle on the page: the scope_bg fill below the scope.
ImRect pattern_editor_rect(const ImDrawData& data) {
    return *page_test::painted(data, ui::Palette::scope_bg, ImRect(290, 200, 1040, 400));
}

// Every tab stop shows its focus, the pattern editor too, as an outline just inside its edges:
// the window's edge does not cut BYPASS's, and it stays out of the popup's way below KEY OFF.
TEST(PageKeyboard, EveryTabStopShowsItsFocusInsideItsEdges) {
    page_test::PageFrames page;
    const ImRect pattern = pattern_editor_rect(*page.last);
    const struct {
        int tabs;
        const char* what;
        ImRect within;
    } cases[] = {
        {kBypass, "BYPASS", ImRect(960, 0, 1100, 40)},
        {kKeyOff, "KEY OFF", ImRect(860, 0, 970, 40)},
        {kSnap + 1, "pattern editor", ImRect(pattern.Min - ImVec2(8, 8), pattern.Max + ImVec2(8, 8))},
        {kPlus, "+", ImRect(500, 420, 600, 460)},
    };
    for (const auto& c : cases) {
        page_test::PageFrames p;
        for (int i = 0; i < c.tabs; ++i) p.key(GuiKey::Tab);
        const auto ring = page_test::painted(p.run(), ui::Palette::accent, c.within);
        ASSERT_TRUE(ring) << c.what;
        // ImGui draws lines from a texture whose soft edge reaches a pixel beyond the pixels a
        // line covers: the outline's geometry stands 1 px out from its pixels.
        constexpr float kLineMargin = 1.0f;
        EXPECT_GE(ring->GetHeight(), 18.0f) << c.what << ": around the whole widget";
        EXPECT_LE(ring->Max.x, 1040.0f + kLineMargin) << c.what << ": inside the window";
        if (c.tabs != kSnap + 1 && c.tabs != kKeyOff) continue;
        // Its pixels are those just inside the widget's fill, whose own soft edge puts its
        // geometry half a pixel inside its edges.
        const ImRect fill = c.tabs == kSnap + 1
                                ? pattern
                                : *page_test::painted(*p.last, ui::ThemeColors::widget_fill, c.within);
        for (const float d : {ring->Min.x - fill.Min.x, ring->Min.y - fill.Min.y, fill.Max.x - ring->Max.x,
                              fill.Max.y - ring->Max.y}) {
            EXPECT_NEAR(d + 0.5f + kLineMargin, 0.0f, 0.01f) << c.what << ": on its edges";
        }
    }
}

}  // namespace
