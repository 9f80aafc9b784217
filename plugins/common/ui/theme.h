#pragma once
// The editor's look: the embedded fonts, baked once per text size the editor uses, and the ImGui
// style. ImGui 1.86 has no fonts of free size, so every (family, size) pair that the editor draws
// text in is one ImFont of the window's atlas, baked at size × the host's scale; io.FontGlobalScale
// = 1 / scale keeps layout in logical pixels while the glyphs stay crisp.

#include <imgui.h>

#include <span>

namespace ui {

enum class FontFamily : unsigned char {
    Regular,    // the proportional family: every text that names no other
    Medium,     // "medium": the title and the shown note name
    Monospace,  // numeric values that must not jitter in width
};

struct FontSpec {
    FontFamily family;
    float size;  // logical pixels
};

// Every font apply_theme bakes, in the order of the atlas; the first is ImGui's default font.
std::span<const FontSpec> baked_fonts();

// Body and button text.
inline constexpr float BODY_TEXT_SIZE = 16.0f;

// The style's space between items and inside framed widgets, across and down.
inline constexpr float ITEM_SPACING_X = 10.0f;
inline constexpr float ITEM_SPACING_Y = 8.0f;
inline constexpr float FRAME_PADDING_X = 12.0f;
inline constexpr float FRAME_PADDING_Y = 6.0f;

// Installs the fonts (at io.DisplayFramebufferScale.x, 1 when unset) and then the style on the
// context, and makes it current. Once per opened editor window, before its first frame. Main thread.
void apply_theme(ImGuiContext& context);

// The baked font of that family and size in the current context. A size that was not baked is a
// programming error (reported through IM_ASSERT); the nearest baked size of the family serves then.
ImFont* font(FontFamily family, float size);

}  // namespace ui
