#include "plugins/common/ui/theme.h"

#include "plugins/common/ui/palette.h"

#include <imgui.h>

#include <array>
#include <cmath>
#include <cstddef>

namespace ui::embedded {
extern const unsigned char roboto_condensed_regular[];
extern const size_t roboto_condensed_regular_size;
extern const unsigned char roboto_condensed_medium[];
extern const size_t roboto_condensed_medium_size;
extern const unsigned char hack_regular[];
extern const size_t hack_regular_size;
}  // namespace ui::embedded

namespace ui {
namespace {

constexpr std::array<FontSpec, 12> kFonts = {{
    {FontFamily::Regular, BODY_TEXT_SIZE},
    {FontFamily::Regular, 9.0f},
    {FontFamily::Regular, 10.0f},
    {FontFamily::Regular, 11.0f},
    {FontFamily::Regular, 12.0f},
    {FontFamily::Regular, 13.0f},
    {FontFamily::Regular, 14.0f},
    {FontFamily::Regular, 18.0f},
    {FontFamily::Medium, 26.0f},
    {FontFamily::Medium, 54.0f},
    {FontFamily::Monospace, 12.0f},
    {FontFamily::Monospace, 13.0f},
}};

// The characters of the editor's own texts: ASCII, × (Tone's unit), — (no value), − and ∞ (the
// meters' empty reading). Nothing else goes into the atlas.
constexpr ImWchar kGlyphRanges[] = {
    0x0020, 0x007E, 0x00D7, 0x00D7, 0x2014, 0x2014, 0x2212, 0x2212, 0x221E, 0x221E, 0,
};

struct FaceData {
    const unsigned char* bytes;
    size_t size;
};

FaceData face_data(FontFamily family) {
    switch (family) {
    case FontFamily::Medium:
        return {embedded::roboto_condensed_medium, embedded::roboto_condensed_medium_size};
    case FontFamily::Monospace: return {embedded::hack_regular, embedded::hack_regular_size};
    case FontFamily::Regular: break;
    }
    return {embedded::roboto_condensed_regular, embedded::roboto_condensed_regular_size};
}

ImVec4 rgba(ImU32 color) { return ImGui::ColorConvertU32ToFloat4(color); }

void install_fonts(ImGuiIO& io) {
    const float scale = io.DisplayFramebufferScale.x > 0.0f ? io.DisplayFramebufferScale.x : 1.0f;
    io.Fonts->Clear();
    for (const FontSpec& spec : kFonts) {
        const FaceData face = face_data(spec.family);
        ImFontConfig config;
        // The atlas reads the constant data in place and never frees or writes it.
        config.FontDataOwnedByAtlas = false;
        config.FontNo = 0;
        config.OversampleH = 2;
        config.OversampleV = 1;
        io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(face.bytes), int(face.size),
                                       spec.size * scale, &config, kGlyphRanges);
    }
    io.FontDefault = io.Fonts->Fonts[0];
    io.FontGlobalScale = 1.0f / scale;
}

void install_style(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;

    // The whole: text, panel, windows and popups, backgrounds, selection.
    c[ImGuiCol_Text] = rgba(Palette::text_bright);
    c[ImGuiCol_WindowBg] = rgba(Palette::page_bottom);
    c[ImGuiCol_PopupBg] = rgba(Palette::card_bottom);
    c[ImGuiCol_Border] = rgba(Palette::line);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_TableRowBgAlt] = rgba(Palette::card_bottom);
    c[ImGuiCol_ScrollbarBg] = rgba(Palette::scope_bg);
    c[ImGuiCol_TextSelectedBg] = rgba(ThemeColors::selection_fill);
    // The kit draws the keyboard focus itself, on whole pixels (ui::focus_highlight): ImGui's own
    // highlight stays invisible.
    c[ImGuiCol_NavHighlight] = ImVec4(0, 0, 0, 0);
    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;

    // Non-interactive widgets.
    c[ImGuiCol_Separator] = rgba(Palette::line);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);

    // Interactive widgets at rest, hovered and pressed: frames (fields, checkboxes), buttons and
    // headers (selectables; a selected one shows the selection fill).
    c[ImGuiCol_FrameBg] = rgba(ThemeColors::widget_fill);
    c[ImGuiCol_FrameBgHovered] = rgba(ThemeColors::hovered_fill);
    c[ImGuiCol_FrameBgActive] = rgba(ThemeColors::pressed_fill);
    c[ImGuiCol_Button] = rgba(ThemeColors::widget_fill);
    c[ImGuiCol_ButtonHovered] = rgba(ThemeColors::hovered_fill);
    c[ImGuiCol_ButtonActive] = rgba(ThemeColors::pressed_fill);
    c[ImGuiCol_Header] = rgba(ThemeColors::selection_fill);
    c[ImGuiCol_HeaderHovered] = rgba(ThemeColors::hovered_fill);
    c[ImGuiCol_HeaderActive] = rgba(ThemeColors::pressed_fill);
    c[ImGuiCol_CheckMark] = rgba(Palette::text_bright);
    c[ImGuiCol_SliderGrab] = rgba(Palette::text_bright);
    c[ImGuiCol_SliderGrabActive] = ImVec4(1, 1, 1, 1);
    // The window's resize grip in the outline colours of the widget states.
    c[ImGuiCol_ResizeGrip] = rgba(Palette::line);
    c[ImGuiCol_ResizeGripHovered] = rgba(ThemeColors::hovered_outline);
    c[ImGuiCol_ResizeGripActive] = rgba(Palette::accent);
    style.FrameBorderSize = 1.0f;
    style.FrameRounding = 3.0f;
    style.GrabRounding = 3.0f;
    style.ChildRounding = 3.0f;
    style.PopupRounding = 6.0f;
    style.WindowRounding = 0.0f;
    // Popups and tooltips: 6 px inside; the editor's panel sets its own 8 px.
    style.WindowPadding = ImVec2(6.0f, 6.0f);

    style.ItemSpacing = ImVec2(ITEM_SPACING_X, ITEM_SPACING_Y);
    style.FramePadding = ImVec2(FRAME_PADDING_X, FRAME_PADDING_Y);
    style.SelectableTextAlign = ImVec2(0.5f, 0.5f);
}

}  // namespace

std::span<const FontSpec> baked_fonts() { return kFonts; }

void apply_theme(ImGuiContext& context) {
    ImGui::SetCurrentContext(&context);
    install_fonts(ImGui::GetIO());
    install_style(ImGui::GetStyle());
}

ImFont* font(FontFamily family, float size) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    int best = -1;
    for (size_t i = 0; i < kFonts.size() && int(i) < atlas->Fonts.Size; ++i) {
        if (kFonts[i].family != family) continue;
        if (best < 0 || std::fabs(kFonts[i].size - size) < std::fabs(kFonts[size_t(best)].size - size)) {
            best = int(i);
        }
    }
    IM_ASSERT(best >= 0 && kFonts[size_t(best)].size == size && "font size not baked");
    return best >= 0 ? atlas->Fonts[best] : ImGui::GetFont();
}

}  // namespace ui
