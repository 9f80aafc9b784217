#pragma once
// The editor's named colours: opaque 8-bit sRGB, packed as ImGui colours (IM_COL32), so they go
// straight into ImGui's painting and text calls.

#include <imgui.h>

#include <cmath>

namespace ui {

struct Palette {
    static constexpr ImU32 accent = IM_COL32(255, 1, 96, 255);
    static constexpr ImU32 text_bright = IM_COL32(232, 233, 236, 255);
    static constexpr ImU32 text_dim = IM_COL32(140, 146, 156, 255);
    static constexpr ImU32 text_faint = IM_COL32(70, 74, 82, 255);
    static constexpr ImU32 meter_in = IM_COL32(184, 192, 204, 255);
    static constexpr ImU32 grit_on = IM_COL32(126, 167, 216, 255);
    static constexpr ImU32 scope_bg = IM_COL32(9, 10, 11, 255);
    static constexpr ImU32 scope_grid = IM_COL32(24, 26, 30, 255);
    static constexpr ImU32 line = IM_COL32(44, 47, 53, 255);
    static constexpr ImU32 card_top = IM_COL32(34, 36, 41, 255);
    static constexpr ImU32 card_bottom = IM_COL32(25, 27, 31, 255);
    static constexpr ImU32 page_top = IM_COL32(20, 21, 24, 255);
    static constexpr ImU32 page_bottom = IM_COL32(14, 15, 17, 255);
};

// Colours of the style that no widget paints with directly.
struct ThemeColors {
    static constexpr ImU32 selection_fill = IM_COL32(110, 6, 46, 255);
    static constexpr ImU32 widget_fill = IM_COL32(35, 38, 43, 255);  // inactive and open
    static constexpr ImU32 hovered_fill = IM_COL32(45, 48, 54, 255);
    static constexpr ImU32 hovered_outline = IM_COL32(78, 82, 90, 255);
    static constexpr ImU32 pressed_fill = IM_COL32(58, 18, 34, 255);
    static constexpr ImU32 text_cursor = IM_COL32(192, 222, 255, 255);
};

// A colour at `percent` %: all four channels, alpha included, times percent / 100, each rounded
// to the nearest byte (premultiplied, as the colour conventions of the editor have it).
inline ImU32 at_percent(ImU32 color, float percent) {
    const float f = percent / 100.0f;
    auto channel = [&](int shift) {
        const float v = std::round(float((color >> shift) & 0xFF) * f);
        return ImU32(v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v) << shift;
    };
    return channel(IM_COL32_R_SHIFT) | channel(IM_COL32_G_SHIFT) | channel(IM_COL32_B_SHIFT) |
           channel(IM_COL32_A_SHIFT);
}

}  // namespace ui
