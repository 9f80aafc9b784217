#pragma once
// The small widgets of the editor's kit: a level meter, the MAIN/ADVANCED toggle, label styles,
// a selectable label in the theme's look and the gradients behind the page and the cards. Plain
// functions called every frame inside the current ImGui window; none keeps state. Main thread.

#include "plugins/common/ui/mesh.h"
#include "plugins/common/ui/strokes.h"
#include "plugins/common/ui/theme.h"

#include <imgui.h>

#include <string>
#include <string_view>

namespace ui {

using GradientMesh = Mesh<4, 6>;

// Name, bar and value in one row centred on its vertical middle: the bar covers -60 dB (empty) to
// 0 dB (full), linearly; the value reads "-12.3 dB", or "−∞" at -60 dB and below.
void level_meter(const char* name, float level_db, ImU32 color, float bar_width);
void level_meter_contents(const char* name, float level_db, ImU32 color, float bar_width);
// The value text of the meter: one decimal and " dB", or "−∞" at -60 dB and below (and for NaN).
std::string level_text(float level_db);
// The filled fraction of the bar: (level + 60) / 60 within 0..1.
float level_fraction(float level_db);
// The width the meter keeps for its value whatever the level: that of "-60.0 dB" (needs a frame's
// fonts).
float level_value_room();

// "MAIN" (advanced = false) and "ADVANCED" (true) side by side; returns the flag after this
// frame's click. Each label is drawn with the flag as it stands when it is drawn.
bool view_mode_toggle(bool& advanced);
void view_mode_toggle_contents(bool& advanced);

// A label of the proportional family at `size` in a colour of its own.
void label(const char* text, float size, ImU32 color, FontFamily family = FontFamily::Regular);
void section_label(const char* text);
void caption_label(const char* text, float width);
void label_value_row(const char* caption, std::string value, ImU32 color);

// A selectable label: text at `text_size` with the button padding around it; shown with the
// selection fill and outline when selected, the hovered or pressed look otherwise. True when
// clicked (pointer release over it, or keyboard activation).
bool selectable_label(const char* text, bool selected, float text_size);

// Makes the items added during its lifetime tab stops of the keyboard's Tab order.
class TabStop {
public:
    TabStop();
    ~TabStop();
    TabStop(const TabStop&) = delete;
    TabStop& operator=(const TabStop&) = delete;
};

// ImGui's checkbox with the kit's outline on its box (see frame_outline).
bool checkbox(const char* label, bool& value);
// Draws ImGui's frame widgets (checkbox, value field) without ImGui's own border and with edges
// on device pixels, for frame_outline to outline afterwards.
class NativeFrameScope {
public:
    NativeFrameScope();
    ~NativeFrameScope();
    NativeFrameScope(const NativeFrameScope&) = delete;
    NativeFrameScope& operator=(const NativeFrameScope&) = delete;

private:
    DevicePixelFringe fringe_;
};
// Grows a widget's rectangle by `px` on every side for its hovered or pressed look, but not past
// the painter's clipping (the window's edge), where the outline would be cut off.
void grow_within_clip(const ImDrawList& painter, ImVec2& min, ImVec2& max, float px);
// The outline of a frame in the kit's look: Palette::line at rest; 1 px further out, the hovered
// outline while hovered and the accent while pressed or being edited.
void frame_outline(ImVec2 min, ImVec2 max, bool hovered, bool active);

// Whether the last item has the keyboard focus and shows it: a focus that Tab moved there, not
// the one a click leaves on what it clicked.
bool item_focus_shown();
// The focus of a tab stop, while it shows (item_focus_shown): a 2 px outline in Palette::accent
// just inside the item's edges, on whole device pixels, so that neither the window's edge nor a
// popup beside the item cuts it. Right after the item; the first form takes the item's rectangle
// and the frames' rounding.
void focus_highlight();
void focus_highlight(ImVec2 min, ImVec2 max, float rounding);

// A hover text: a tooltip window with the text at the body size, wrapped at 24 times that size,
// with the popups' rounded corners and shadow. Call while the item is hovered. Nothing shows for
// an item behind another window (an open popup hides the hover texts of the page behind it).
void tooltip(std::string_view text);
// The same below the current window (a popup of the page) and its shadow, its right edge on the
// window's, so that it covers none of the window's controls.
void tooltip_below_window(std::string_view text);
// How far the shadow of a popup or tooltip reaches beyond its right and bottom edges.
inline constexpr float SHADOW_REACH_X = 6.0f + 8.0f;
inline constexpr float SHADOW_REACH_Y = 10.0f + 8.0f;
// Whether a window other than the current one's stands in front of it (a popup of the page).
bool window_in_front();
// The shadow and the fill of the current window (a popup or tooltip begun with
// ImGuiWindowFlags_NoBackground): the shadow 6 px right and 10 px down, blurred over 8 px, black
// at alpha 96, then the popup fill in the window's rounding. First thing inside the window.
void window_backdrop();
// The 1 px outline of the current window (a popup or tooltip begun with ImGui's own border at 0,
// which would blur at scales above 1), in the style's border colour and the window's rounding.
// Last thing inside the window.
void window_outline();

// The page gradient over the whole current window, behind everything drawn after it.
void page_background();
// Top colour along the top edge, bottom colour along the bottom edge.
GradientMesh vertical_gradient(ImVec2 min, ImVec2 max, ImU32 top, ImU32 bottom);

}  // namespace ui
