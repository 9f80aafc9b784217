/*
 * Checks that setting up the theme in a test harness gives fixed style colours, spacing and fonts.
 * It also checks that every listed font is baked with the editor's characters at the device scale,
 * that the regular and monospace faces differ, and that two setups yield the same atlas and style.
 * Each test builds its own harness, and every ui::font lookup happens while a harness is alive.
 */
#include "plugins/common/ui/palette.h"
#include "plugins/common/ui/theme.h"
#include "tests/support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>

namespace {

// Packs a style colour into ImU32 so it compares exactly with the palette and theme constants,
// which are stored packed.
ImU32 u32(const ImVec4& color) { return ImGui::ColorConvertFloat4ToU32(color); }

TEST(Theme, StyleReadsBackTheThemeValues) {
    test::ImGuiHarness harness;
    const ImGuiStyle& style = harness.style();
    // Each entry carries a readable name, streamed into a failing expectation so the wrong slot is
    // reported by role rather than by index.
    const struct {
        ImGuiCol index;
        ImU32 expected;
        const char* name;
    } colors[] = {
        {ImGuiCol_Text, ui::Palette::text_bright, "text"},
        {ImGuiCol_WindowBg, ui::Palette::page_bottom, "panel fill"},
        {ImGuiCol_PopupBg, ui::Palette::card_bottom, "popup fill"},
        {ImGuiCol_Border, ui::Palette::line, "outline"},
        {ImGuiCol_TextSelectedBg, ui::ThemeColors::selection_fill, "text selection"},
        {ImGuiCol_Header, ui::ThemeColors::selection_fill, "selected selectable"},
        {ImGuiCol_Button, ui::ThemeColors::widget_fill, "button at rest"},
        {ImGuiCol_ButtonHovered, ui::ThemeColors::hovered_fill, "hovered button"},
        {ImGuiCol_ButtonActive, ui::ThemeColors::pressed_fill, "pressed button"},
        {ImGuiCol_FrameBg, ui::ThemeColors::widget_fill, "field at rest"},
        {ImGuiCol_FrameBgHovered, ui::ThemeColors::hovered_fill, "hovered field"},
        {ImGuiCol_FrameBgActive, ui::ThemeColors::pressed_fill, "dragged field"},
        {ImGuiCol_ResizeGrip, ui::Palette::line, "resize grip"},
        {ImGuiCol_ResizeGripHovered, ui::ThemeColors::hovered_outline, "hovered resize grip"},
        {ImGuiCol_ResizeGripActive, ui::Palette::accent, "dragged resize grip"},
    };
    for (const auto& c : colors) EXPECT_EQ(u32(style.Colors[c.index]), c.expected) << c.name;
    EXPECT_EQ(style.ItemSpacing.x, 10.0f);
    EXPECT_EQ(style.ItemSpacing.y, 8.0f);
    EXPECT_EQ(style.FramePadding.x, 12.0f);
    EXPECT_EQ(style.FramePadding.y, 6.0f);
    EXPECT_EQ(style.FrameRounding, 3.0f);
    EXPECT_EQ(style.PopupRounding, 6.0f);
    EXPECT_EQ(style.WindowPadding.x, 6.0f);
    EXPECT_EQ(style.FrameBorderSize, 1.0f);
    // ui::font hands out the atlas's font pointer, so equality here means the default font is the
    // very regular 16 px face and not just one of the same size.
    EXPECT_EQ(harness.io().FontDefault, ui::font(ui::FontFamily::Regular, 16.0f));
    // A null IniFilename keeps ImGui from loading or saving window settings, so no test sees state
    // left by another.
    EXPECT_EQ(harness.io().IniFilename, nullptr);
}

TEST(Theme, EveryBakedFontHoldsTheEditorsCharactersAtItsSize) {
    // At scale 2 every font is baked at twice its size and FontGlobalScale is halved, so a 12 px
    // face bakes at 24 px yet still draws 12 logical pixels tall.
    for (const float scale : {1.0f, 2.0f}) {
        test::ImGuiHarness harness({1040.0f, 650.0f}, scale);
        EXPECT_FLOAT_EQ(harness.io().FontGlobalScale, 1.0f / scale);
        for (const ui::FontSpec& spec : ui::baked_fonts()) {
            ImFont* font = ui::font(spec.family, spec.size);
            ASSERT_NE(font, nullptr);
            EXPECT_FLOAT_EQ(font->FontSize, spec.size * scale);
            // FindGlyphNoFallback gives null for an unbaked character instead of the font's
            // fallback glyph, so each of these must really be in the atlas.
            for (const ImWchar c : {ImWchar('A'), ImWchar(0x2212), ImWchar(0x221E), ImWchar(0x00D7),
                                    ImWchar(0x2014)}) {
                EXPECT_NE(font->FindGlyphNoFallback(c), nullptr)
                    << "U+" << std::hex << c << " at " << spec.size;
            }
            // Outside the editor's characters nothing is baked.
            EXPECT_EQ(font->FindGlyphNoFallback(ImWchar(0x00E9)), nullptr);
        }
    }
}

TEST(Theme, FamiliesAreDistinctFaces) {
    test::ImGuiHarness harness;
    ImFont* regular = ui::font(ui::FontFamily::Regular, 12.0f);
    ImFont* mono = ui::font(ui::FontFamily::Monospace, 12.0f);
    EXPECT_NE(regular, mono);
    // Fixed width: "1" and "8" advance alike in the monospace face only.
    EXPECT_EQ(mono->FindGlyph('1')->AdvanceX, mono->FindGlyph('8')->AdvanceX);
    // Equal advances for a narrow and a wide letter hold only in a fixed-width face; the next line
    // checks that the regular face is proportional.
    EXPECT_EQ(mono->FindGlyph('i')->AdvanceX, mono->FindGlyph('W')->AdvanceX);
    EXPECT_NE(regular->FindGlyph('i')->AdvanceX, regular->FindGlyph('W')->AdvanceX);
    // The medium family must also resolve at 26 px, a size the other tests never ask for.
    EXPECT_NE(ui::font(ui::FontFamily::Medium, 26.0f), nullptr);
}

// Both harnesses exist at once, so equal atlas sizes and style mean setup depends on nothing that
// the first one left behind.
TEST(Theme, ReapplyingGivesTheSameAtlasAndStyle) {
    test::ImGuiHarness first;
    test::ImGuiHarness second;
    EXPECT_EQ(first.atlas_width(), second.atlas_width());
    EXPECT_EQ(first.atlas_height(), second.atlas_height());
    const ImGuiStyle& a = first.style();
    const ImGuiStyle& b = second.style();
    // memcmp compares every colour slot bit for bit, including any slot the first test does not
    // list.
    EXPECT_EQ(0, std::memcmp(a.Colors, b.Colors, sizeof(a.Colors)));
    EXPECT_EQ(a.ItemSpacing.x, b.ItemSpacing.x);
    EXPECT_EQ(a.FramePadding.y, b.FramePadding.y);
}

}  // namespace
