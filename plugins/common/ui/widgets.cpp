#include "plugins/common/ui/widgets.h"

#include "plugins/common/ui/palette.h"
#include "plugins/common/ui/strokes.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>

namespace ui {
namespace {

constexpr float kMeterNameWidth = 70.0f;
constexpr float kMeterNameHeight = 16.0f;
constexpr float kMeterNameSize = 11.0f;
constexpr float kMeterBarHeight = 10.0f;
constexpr float kMeterValueSize = 12.0f;
constexpr float kToggleTextSize = 12.0f;
constexpr const char* kWidestLevelText = "-60.0 dB";
constexpr const char* kMinusInfinity = "\xE2\x88\x92\xE2\x88\x9E";  // U+2212 U+221E
constexpr float kFocusWidth = 2.0f;
// The shadow under popups and tooltips.
constexpr float kShadowOffsetX = 6.0f, kShadowOffsetY = 10.0f;
constexpr float kShadowBlur = 8.0f;
static_assert(SHADOW_REACH_X == kShadowOffsetX + kShadowBlur && SHADOW_REACH_Y == kShadowOffsetY + kShadowBlur);
constexpr ImU32 kShadowColor = IM_COL32(0, 0, 0, 96);

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

}  // namespace

std::string level_text(float level_db) {
    if (!(level_db > -60.0f)) return kMinusInfinity;
    char buffer[32];
    // to_chars, not printf: the text must not depend on the C locale's decimal point.
    const auto end = std::to_chars(buffer, buffer + sizeof(buffer), level_db, std::chars_format::fixed, 1);
    std::string text(buffer, end.ptr);
    text += " dB";
    return text;
}

float level_fraction(float level_db) {
    const float f = (level_db + 60.0f) / 60.0f;
    if (!(f > 0.0f)) return 0.0f;  // NaN too: an unknown level shows an empty bar
    return std::min(f, 1.0f);
}

void level_meter(const char* name, float level_db, ImU32 color, float bar_width) {
    ImGui::BeginGroup();
    level_meter_contents(name, level_db, color, bar_width);
    ImGui::EndGroup();
}

void level_meter_contents(const char* name, float level_db, ImU32 color, float bar_width) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float row_height = std::max({kMeterNameHeight, kMeterBarHeight, kMeterValueSize});

    // Name, centred in a fixed box so that every meter's bar starts at the same x.
    ImFont* name_font = font(FontFamily::Regular, kMeterNameSize);
    const ImVec2 name_min(origin.x, origin.y + (row_height - kMeterNameHeight) * 0.5f);
    ImGui::SetCursorScreenPos(name_min);
    ImGui::Dummy(ImVec2(kMeterNameWidth, kMeterNameHeight));
    const ImVec2 name_size = name_font->CalcTextSizeA(kMeterNameSize, FLT_MAX, 0.0f, name);
    painter.AddText(name_font, kMeterNameSize,
                    ImVec2(name_min.x + (kMeterNameWidth - name_size.x) * 0.5f,
                           name_min.y + (kMeterNameHeight - name_size.y) * 0.5f),
                    Palette::text_dim, name);

    // Bar: background, the level part, and a 1 px outline inside the edge.
    const ImVec2 bar_min(name_min.x + kMeterNameWidth + spacing,
                         origin.y + (row_height - kMeterBarHeight) * 0.5f);
    const ImVec2 bar_max = add(bar_min, ImVec2(bar_width, kMeterBarHeight));
    ImGui::SetCursorScreenPos(bar_min);
    ImGui::Dummy(ImVec2(bar_width, kMeterBarHeight));
    fill_rect(painter, bar_min, bar_max, Palette::scope_bg, 1.0f);
    const float fraction = level_fraction(level_db);
    if (fraction > 0.0f) {
        // The level's own end is not moved to a pixel edge: the bar grows smoothly.
        const DevicePixelFringe fringe(painter);
        painter.AddRectFilled(ImVec2(snap_to_pixel(bar_min.x), snap_to_pixel(bar_min.y)),
                              ImVec2(bar_min.x + bar_width * fraction, snap_to_pixel(bar_max.y)), color,
                              1.0f);
    }
    outline_rect(painter, bar_min, bar_max, Palette::line, 1.0f);

    // Value in the monospace face, so the text does not jitter in width as the level moves. The
    // row always takes the room of the widest usual value, so that whatever encloses the meter
    // (the NOTE card) keeps its width while the levels move between "−∞" and "-12.3 dB".
    const ImVec2 value_min(bar_max.x + spacing, origin.y + (row_height - kMeterValueSize) * 0.5f);
    ImGui::SetCursorScreenPos(value_min);
    label(level_text(level_db).c_str(), kMeterValueSize, Palette::text_bright, FontFamily::Monospace);
    ImGui::SetCursorScreenPos(value_min);
    ImGui::Dummy(ImVec2(level_value_room(), kMeterValueSize));
}

float level_value_room() {
    // Whole pixels, so that the outline of a card sized by it falls on a pixel.
    return std::ceil(font(FontFamily::Monospace, kMeterValueSize)
                         ->CalcTextSizeA(kMeterValueSize, FLT_MAX, 0.0f, kWidestLevelText)
                         .x);
}

bool view_mode_toggle(bool& advanced) {
    ImGui::BeginGroup();
    view_mode_toggle_contents(advanced);
    ImGui::EndGroup();
    return advanced;
}

void view_mode_toggle_contents(bool& advanced) {
    if (selectable_label("MAIN", !advanced, kToggleTextSize)) advanced = false;
    if (ImGui::IsItemHovered()) tooltip("The controls that matter for a first result.");
    ImGui::SameLine();
    if (selectable_label("ADVANCED", advanced, kToggleTextSize)) advanced = true;
    if (ImGui::IsItemHovered()) tooltip("Every control, for fine tuning.");
}

void label(const char* text, float size, ImU32 color, FontFamily family) {
    ImGui::PushFont(font(family, size));
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void section_label(const char* text) { label(text, 11.0f, Palette::text_dim); }

void caption_label(const char* text, float width) {
    label(text, width > 100.0f ? 14.0f : 12.0f, Palette::text_dim);
}

void label_value_row(const char* caption, std::string value, ImU32 color) {
    label(caption, 11.0f, Palette::text_dim);
    label(value.c_str(), 13.0f, color, FontFamily::Monospace);
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
}

bool selectable_label(const char* text, bool selected, float text_size) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImFont* text_font = font(FontFamily::Regular, text_size);
    const char* text_end = ImGui::FindRenderedTextEnd(text);
    const ImVec2 text_extent = text_font->CalcTextSizeA(text_size, FLT_MAX, 0.0f, text, text_end);
    const ImVec2 size(text_extent.x + 2.0f * style.FramePadding.x,
                      text_extent.y + 2.0f * style.FramePadding.y);

    bool clicked = false;
    {
        const TabStop tab_stop;
        clicked = ImGui::InvisibleButton(text, size);
    }
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    ImVec2 min = ImGui::GetItemRectMin();
    ImVec2 max = ImGui::GetItemRectMax();

    ImU32 fill = 0;
    ImU32 outline = 0;
    if (selected) {
        fill = ThemeColors::selection_fill;
        outline = Palette::accent;
    } else if (active) {
        fill = ThemeColors::pressed_fill;
        outline = Palette::accent;
    } else if (hovered) {
        fill = ThemeColors::hovered_fill;
        outline = ThemeColors::hovered_outline;
    }
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (hovered || active) grow_within_clip(painter, min, max, 1.0f);  // hovered and pressed widgets grow by 1 px
    const float rounding = style.FrameRounding;
    if (fill != 0) fill_rect(painter, min, max, fill, rounding);
    if (outline != 0) outline_rect(painter, min, max, outline, rounding);
    const ImVec2 item_min = ImGui::GetItemRectMin();
    painter.AddText(text_font, text_size,
                    ImVec2(item_min.x + style.FramePadding.x, item_min.y + style.FramePadding.y),
                    ImGui::GetColorU32(ImGuiCol_Text), text, text_end);
    focus_highlight();
    return clicked;
}

TabStop::TabStop() { ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true); }
TabStop::~TabStop() { ImGui::PopItemFlag(); }

bool checkbox(const char* label, bool& value) {
    bool changed = false;
    {
        const NativeFrameScope frame;
        changed = ImGui::Checkbox(label, &value);
    }
    const ImVec2 box_min = ImGui::GetItemRectMin();
    const float side = ImGui::GetFrameHeight();
    frame_outline(box_min, add(box_min, ImVec2(side, side)), ImGui::IsItemHovered(), ImGui::IsItemActive());
    focus_highlight();
    return changed;
}

NativeFrameScope::NativeFrameScope() : fringe_(*ImGui::GetWindowDrawList()) {
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
}

NativeFrameScope::~NativeFrameScope() { ImGui::PopStyleVar(); }

void frame_outline(ImVec2 min, ImVec2 max, bool hovered, bool active) {
    ImU32 color = Palette::line;
    if (active) {
        color = Palette::accent;
    } else if (hovered) {
        color = ThemeColors::hovered_outline;
    }
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (hovered || active) grow_within_clip(painter, min, max, 1.0f);  // hovered and pressed widgets grow by 1 px
    outline_rect(painter, min, max, color, ImGui::GetStyle().FrameRounding);
}

void grow_within_clip(const ImDrawList& painter, ImVec2& min, ImVec2& max, float px) {
    const ImVec2 clip_min = painter.GetClipRectMin(), clip_max = painter.GetClipRectMax();
    min = ImVec2(std::max(min.x - px, std::min(min.x, clip_min.x)), std::max(min.y - px, std::min(min.y, clip_min.y)));
    max = ImVec2(std::min(max.x + px, std::max(max.x, clip_max.x)), std::min(max.y + px, std::max(max.y, clip_max.y)));
}

bool item_focus_shown() { return ImGui::IsItemFocused() && !ImGui::GetCurrentContext()->NavDisableHighlight; }

void focus_highlight() {
    focus_highlight(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::GetStyle().FrameRounding);
}

void focus_highlight(ImVec2 min, ImVec2 max, float rounding) {
    if (!item_focus_shown()) return;
    outline_rect(*ImGui::GetWindowDrawList(), min, max, Palette::accent, rounding, kFocusWidth);
}

bool window_in_front() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiWindow* root = ImGui::GetCurrentWindow()->RootWindow;
    // Windows are kept back to front; a popup drawn later in this frame was on show in the last.
    bool behind = false;
    for (const ImGuiWindow* window : g.Windows) {
        if (window == root) {
            behind = true;
            continue;
        }
        // ImGui's implicit window, begun every frame, holds nothing.
        const bool shown = (window->Active || window->WasActive) && !window->IsFallbackWindow;
        if (behind && shown && window->RootWindow == window && !(window->Flags & ImGuiWindowFlags_Tooltip)) {
            return true;
        }
    }
    return false;
}

void tooltip_below_window(std::string_view text) {
    if (window_in_front()) return;
    const ImGuiWindow& window = *ImGui::GetCurrentWindow();
    ImGui::SetNextWindowPos(ImVec2(window.Pos.x + window.Size.x, window.Pos.y + window.Size.y + SHADOW_REACH_Y),
                            ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    tooltip(text);
}

void tooltip(std::string_view text) {
    if (window_in_front()) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
    // A tooltip takes the window rounding; its corners are the popups'.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
    ImGui::BeginTooltipEx(ImGuiTooltipFlags_None, ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar(2);
    window_backdrop();
    ImGui::PushFont(font(FontFamily::Regular, BODY_TEXT_SIZE));
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 24.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
    window_outline();
    ImGui::EndTooltip();
}

void window_backdrop() {
    const ImGuiWindow& window = *ImGui::GetCurrentWindow();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 min = window.Pos;
    const ImVec2 max = add(window.Pos, window.Size);
    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    painter.PushClipRect(viewport.Pos, add(viewport.Pos, viewport.Size), false);
    {
        // A blurred rectangle: the shape grown by half the blur, its edge faded over the whole
        // blur, so that it fades from full strength at the shape's edge to nothing a blur out.
        const float half = 0.5f * kShadowBlur;
        const float saved = painter._FringeScale;
        painter._FringeScale = kShadowBlur;
        painter.AddRectFilled(ImVec2(min.x + kShadowOffsetX - half, min.y + kShadowOffsetY - half),
                              ImVec2(max.x + kShadowOffsetX + half, max.y + kShadowOffsetY + half),
                              kShadowColor, window.WindowRounding + half);
        painter._FringeScale = saved;
    }
    painter.AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_PopupBg), window.WindowRounding);
    painter.PopClipRect();
}

void window_outline() {
    if (ImGui::GetStyle().PopupBorderSize <= 0.0f) return;
    const ImGuiWindow& window = *ImGui::GetCurrentWindow();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // The window's clipping keeps its content off the edge the outline lies on; a pixel of room
    // around it, as the outline's pixels may round outward at fractional scales.
    painter.PushClipRect(add(window.Pos, ImVec2(-1.0f, -1.0f)), add(window.Pos, add(window.Size, ImVec2(1.0f, 1.0f))),
                         false);
    outline_rect(painter, window.Pos, add(window.Pos, window.Size), ImGui::GetColorU32(ImGuiCol_Border),
                 window.WindowRounding);
    painter.PopClipRect();
}

void page_background() {
    const ImVec2 min = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    paint(*ImGui::GetWindowDrawList(),
          vertical_gradient(min, add(min, size), Palette::page_top, Palette::page_bottom));
}

GradientMesh vertical_gradient(ImVec2 min, ImVec2 max, ImU32 top, ImU32 bottom) {
    GradientMesh mesh;
    mesh.positions = {min, ImVec2(max.x, min.y), max, ImVec2(min.x, max.y)};
    mesh.colors = {top, top, bottom, bottom};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

}  // namespace ui
