#pragma once
// The page's building blocks on top of ImGui and the kit: a button with the theme's per-state
// frames, a selectable label in a fixed box, hover-only rectangles, tooltips, vertical spaces,
// rows centred on their middle (left to right and right to left) and a column that confines
// ImGui's available width. Every function draws at ImGui's cursor in the current window
// and keeps no state of its own. Main thread, inside a frame.

#include "plugins/common/ui/theme.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

namespace velto::page {

// A colour that looks like `color` at `percent` % in premultiplied terms, in the straight alpha
// that ImGui's renderer blends with: the same red, green and blue, the alpha scaled and rounded.
ImU32 faded(ImU32 color, float percent);

// Pushes a baked font for the lifetime of the object.
class FontScope {
public:
    FontScope(ui::FontFamily family, float size) { ImGui::PushFont(ui::font(family, size)); }
    ~FontScope() { ImGui::PopFont(); }
    FontScope(const FontScope&) = delete;
    FontScope& operator=(const FontScope&) = delete;
};

// Size of a one-line text in a baked font, in logical pixels.
ImVec2 text_size(std::string_view text, ui::FontFamily family, float size);

// What a clickable widget of the page did in this frame.
struct Interaction {
    ImRect rect;
    bool clicked = false;  // primary click, or the keyboard activation of the focused widget
    bool hovered = false;
    bool focused = false;  // has keyboard focus
    bool held = false;
};

// The size of a selectable label or button around a text: the text plus the theme's padding on
// each side, at least ImGui's frame height.
ImVec2 framed_text_size(std::string_view text, float size);

// A selectable label of the kit's look in a box of exactly `box`, its text centred in it.
Interaction boxed_selectable(std::string_view text, bool selected, float size, ImVec2 box);

// A push button with the theme's frame in every state; `open` while the popup it opens is open.
Interaction text_button(std::string_view text, float size, ImU32 text_color = 0, bool open = false);

// A rectangle of layout space that senses hovering only.
ImRect hover_rect(ImVec2 size, bool* hovered = nullptr);

// The hover text of the last item, shown while the pointer rests on it.
void tooltip_on_hover(std::string_view text);
// The same for an item of a popup: below the popup, clear of its controls.
void popup_tooltip_on_hover(std::string_view text);

// Space of `px` below the previous item, on top of the theme's item spacing.
void vspace(float px);

// Whether the last item is hovered or shows the keyboard focus (ui::item_focus_shown): a focus
// that a click left behind does not count.
bool item_hovered_or_focused();

// A row of items centred on its vertical middle, placed left to right at the theme's item
// spacing; the row then takes `height` of the enclosing layout.
class Row {
public:
    explicit Row(float height);
    ~Row() { end(); }
    // Places the cursor for the next item of `item_height`, `extra` px after the previous item.
    void place(float item_height, float extra = 0.0f);
    void end();
    float top() const { return top_; }
    float height() const { return height_; }
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

private:
    float left_, top_, height_;
    float right_;
    bool first_ = true;
    bool open_ = true;
};

// A block laid out from `right` towards the left, its items centred on the row's middle: the
// first item placed ends at the right edge.
class RightToLeft {
public:
    RightToLeft(float right, float top, float height) : x_(right), top_(top), height_(height) {}
    // Places the cursor for the next item of `size`, to the left of the previous one.
    void place(ImVec2 size);
    // Skips `px` of the block without an item (no spacing added).
    float take(float px);
    float top() const { return top_; }
    float height() const { return height_; }

private:
    float x_, top_, height_;
};

// Confines ImGui's layout to a column [left, left + width) starting at the cursor: new lines
// start at its left edge and the available width ends at its right edge. end() (or the
// destructor) closes it as one item of the enclosing layout.
class Column {
public:
    explicit Column(float width);
    ~Column() { end(); }
    void end();
    Column(const Column&) = delete;
    Column& operator=(const Column&) = delete;

private:
    ImGuiWindow* window_ = nullptr;
    ImRect saved_work_;
    ImRect saved_content_;
    bool open_ = false;
};

}  // namespace velto::page
