/*
 * Draws the page's own widgets on ImGui's internal item API. A text button and a boxed selectable
 * both lay out and run their button behaviour through interact(). Each then paints a frame whose
 * look depends on its state, and centres its text. "+" and the minus sign are drawn as
 * pixel-snapped bars when the font has those glyphs. Row and RightToLeft place ImGui's cursor by
 * hand so that items are centred on a row's vertical middle, and Row reads the last item's
 * rectangle to find where the next one starts. Column narrows the window's work and content
 * rectangles between BeginGroup and EndGroup, and both Row and Column end themselves at most once,
 * from end() or their destructor.
 */
#include "plugins/velto/ui/page_widgets.h"

#include "plugins/common/ui/palette.h"
#include "plugins/common/ui/strokes.h"
#include "plugins/common/ui/widgets.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace velto::page {
namespace {

// The smallest height of an interactive widget.
constexpr float kMinWidgetHeight = 18.0f;

// The colours of one state and how far the frame grows outward in px; only the held and hovered
// looks grow, by 1 px.
struct FrameLook {
    ImU32 fill;
    ImU32 outline;
    float expansion;
};

// Keyboard focus has no look of its own here: a focused widget at rest looks as at rest.
FrameLook look_for(const Interaction& it, bool open = false) {
    // Held is checked first, so a pressed button looks pressed even while its popup is open; open
    // comes before hovered, so an open button keeps its resting look under the pointer.
    if (it.held) return {ui::ThemeColors::pressed_fill, ui::Palette::accent, 1.0f};
    if (open) return {ui::ThemeColors::widget_fill, ui::Palette::line, 0.0f};
    if (it.hovered) return {ui::ThemeColors::hovered_fill, ui::ThemeColors::hovered_outline, 1.0f};
    return {ui::ThemeColors::widget_fill, ui::Palette::line, 0.0f};
}

void paint_frame(const ImRect& rect, const FrameLook& look) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImVec2 min = rect.Min, max = rect.Max;
    // The growth is applied to copies of the corners, so it.rect, which is used for hit testing,
    // keeps its size.
    ui::grow_within_clip(*list, min, max, look.expansion);
    ui::fill_rect(*list, min, max, look.fill, 3.0f);
    ui::outline_rect(*list, min, max, look.outline, 3.0f);
}

// Lays out and runs the button behaviour of a framed text widget.
Interaction interact(std::string_view text, ImVec2 size) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    Interaction it;
    // The ID is hashed from the text within the current ID stack, so two widgets with the same
    // text in one window need separate ID scopes.
    const ImGuiID id = window->GetID(text.data(), text.data() + text.size());
    const ImVec2 pos = window->DC.CursorPos;
    it.rect = ImRect(pos, pos + size);
    // The space is taken before ItemAdd, so a widget scrolled out of view still advances the
    // cursor.
    ImGui::ItemSize(size);
    // Out of view: the rect is set but every flag stays false.
    if (!ImGui::ItemAdd(it.rect, id, nullptr, ImGuiItemFlags_Inputable)) return it;
    bool hovered = false, held = false;
    it.clicked = ImGui::ButtonBehavior(it.rect, id, &hovered, &held);
    it.hovered = ImGui::IsItemHovered();
    // Held by the pointer, or by Space or Enter after a keyboard activation.
    it.held = held || ImGui::IsItemActive();
    it.focused = ImGui::IsItemFocused();
    return it;
}

void paint_text_centred(std::string_view text, float size, const ImRect& rect, ImU32 color) {
    FontScope font(ui::FontFamily::Regular, size);
    const ImVec2 ts = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    // Rounded to whole pixels so the text stays sharp; e.g. a rect 40 px wide at x 100 holding
    // text 13.4 px wide puts the text at round(113.3) = 113.
    const ImVec2 at(std::round(rect.Min.x + (rect.GetWidth() - ts.x) * 0.5f),
                    std::round(rect.Min.y + (rect.GetHeight() - ts.y) * 0.5f));
    // A colour of 0 stands for the theme's text colour.
    ImGui::GetWindowDrawList()->AddText(at, color ? color : ImGui::GetColorU32(ImGuiCol_Text),
                                        text.data(), text.data() + text.size());
}

constexpr std::string_view kMinusSign = "\xE2\x88\x92";  // U+2212

// "−" and "+" as marks on whole device pixels where the font has them: the glyphs' bars and
// stems fall across two rows or columns at part contrast. False for any other text.
bool paint_sign(std::string_view text, float size, const ImRect& rect, ImU32 color) {
    const bool minus = text == kMinusSign;
    if (!minus && text != "+") return false;
    ImFont* face = ui::font(ui::FontFamily::Regular, size);
    // The glyph is looked up in the face baked for this size; when it is missing, the caller falls
    // back to ordinary text.
    const ImFontGlyph* glyph = face->FindGlyph(minus ? ImWchar(0x2212) : ImWchar('+'));
    if (glyph == nullptr) return false;
    // Where the glyph's quad would lie, text centred in the rectangle as paint_text_centred has it.
    const ImVec2 ts = face->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    const ImVec2 at(std::round(rect.Min.x + (rect.GetWidth() - ts.x) * 0.5f),
                    std::round(rect.Min.y + (rect.GetHeight() - ts.y) * 0.5f));
    // Glyph coordinates are in the face's own size, and k scales them to the requested one; e.g. a
    // face of size 28 drawn at 14 gives k = 0.5.
    const float k = size / face->FontSize;
    const ImRect quad(at.x + glyph->X0 * k, at.y + glyph->Y0 * k, at.x + glyph->X1 * k, at.y + glyph->Y1 * k);
    const ImVec2 centre = quad.GetCenter();
    const float w = ui::stroke_width();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // The bar is one stroke width tall and centred on the glyph's middle, with its top snapped to
    // a device pixel so that it covers whole rows; its length comes from the glyph's box.
    const float bar_y = ui::snap_to_pixel(centre.y - 0.5f * w);
    painter.AddRectFilled(ImVec2(ui::snap_to_pixel(quad.Min.x), bar_y),
                          ImVec2(ui::snap_to_pixel(quad.Max.x), bar_y + w), color);
    if (!minus) {
        // The stem of "+" crosses the bar at the same centre and is snapped the same way.
        const float stem_x = ui::snap_to_pixel(centre.x - 0.5f * w);
        painter.AddRectFilled(ImVec2(stem_x, ui::snap_to_pixel(quad.Min.y)),
                              ImVec2(stem_x + w, ui::snap_to_pixel(quad.Max.y)), color);
    }
    return true;
}

}  // namespace

ImU32 faded(ImU32 color, float percent) {
    // e.g. alpha 255 at 85 % gives 216.75, which rounds to 217; a percent above 100 saturates at
    // 255 through the clamp.
    const float a = float((color >> IM_COL32_A_SHIFT) & 0xFF) * (percent / 100.0f);
    const ImU32 alpha = ImU32(std::clamp(std::round(a), 0.0f, 255.0f));
    // Only the alpha byte is replaced; red, green and blue pass through as they are.
    return (color & ~IM_COL32_A_MASK) | (alpha << IM_COL32_A_SHIFT);
}

ImVec2 text_size(std::string_view text, ui::FontFamily family, float size) {
    const ImVec2 extent = ui::font(family, size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(),
                                                                text.data() + text.size());
    // As ImGui::CalcTextSize rounds for its labels.
    return ImVec2(std::floor(extent.x + 0.95f), extent.y);
}

ImVec2 framed_text_size(std::string_view text, float size) {
    // Unrounded, as the kit's selectable label measures itself.
    const ImVec2 ts = ui::font(ui::FontFamily::Regular, size)
                          ->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // e.g. a padding of 4 by 3 around text 20 by 13 px gives 28 by 19; text 10 px tall would still
    // give the minimum height of 18.
    return ImVec2(ts.x + 2.0f * pad.x, std::max(ts.y + 2.0f * pad.y, kMinWidgetHeight));
}

Interaction boxed_selectable(std::string_view text, bool selected, float size, ImVec2 box) {
    Interaction it = interact(text, box);
    // An idle, unselected label shows its text with no frame. Selection replaces the colours but
    // keeps the growth from look_for, so a selected label grows by 1 px only while it is hovered
    // or held.
    if (selected || it.hovered || it.held) {
        FrameLook look = look_for(it);
        if (selected) {
            look.fill = ui::ThemeColors::selection_fill;
            look.outline = ui::Palette::accent;
        }
        paint_frame(it.rect, look);
    }
    paint_text_centred(text, size, it.rect, 0);
    ui::focus_highlight();
    return it;
}

Interaction text_button(std::string_view text, float size, ImU32 text_color, bool open) {
    Interaction it = interact(text, framed_text_size(text, size));
    paint_frame(it.rect, look_for(it, open));
    // The colour is resolved here because paint_sign draws with the colour as given, while
    // paint_text_centred resolves 0 by itself.
    const ImU32 color = text_color ? text_color : ImGui::GetColorU32(ImGuiCol_Text);
    // Only "+" and U+2212 can take the drawn-bar path; any other text, or a face without the
    // glyph, is drawn with the font.
    if (!paint_sign(text, size, it.rect, color)) paint_text_centred(text, size, it.rect, text_color);
    ui::focus_highlight();
    return it;
}

ImRect hover_rect(ImVec2 size, bool* hovered) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect rect(window->DC.CursorPos, window->DC.CursorPos + size);
    ImGui::ItemSize(size);
    // With ID 0 the rectangle takes layout space and is clipped like an item, but it has no button
    // behaviour and cannot become the active item.
    const bool visible = ImGui::ItemAdd(rect, 0);
    // Hover needs the rect to be in view, the pointer to be inside it, and this window or one of
    // its children to be hovered, so another window lying over the rect blocks it; a null pointer
    // skips the check.
    if (hovered) *hovered = visible && ImGui::IsMouseHoveringRect(rect.Min, rect.Max) &&
                            ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
    return rect;
}

void tooltip_on_hover(std::string_view text) {
    if (ImGui::IsItemHovered()) ui::tooltip(text);
}

void popup_tooltip_on_hover(std::string_view text) {
    if (ImGui::IsItemHovered()) ui::tooltip_below_window(text);
}

// The cursor is moved directly and no item is submitted, so the next item's own spacing still
// applies on top.
void vspace(float px) { ImGui::GetCurrentWindow()->DC.CursorPos.y += px; }

void RightToLeft::place(ImVec2 size) {
    // x_ is the right edge of the next item: it moves left by the item's width, then by the
    // spacing. e.g. right 300, width 40 and spacing 8 put the item at 260..300, and the next one
    // ends at 252.
    x_ -= size.x;
    ImGui::SetCursorScreenPos(ImVec2(x_, std::round(top_ + (height_ - size.y) / 2.0f)));
    x_ -= ImGui::GetStyle().ItemSpacing.x;
}

float RightToLeft::take(float px) {
    x_ -= px;
    // The left edge of the skipped space, so the caller can draw there by hand.
    const float left = x_;
    x_ -= ImGui::GetStyle().ItemSpacing.x;
    return left;
}

bool item_hovered_or_focused() { return ImGui::IsItemHovered() || ui::item_focus_shown(); }

Row::Row(float height) : height_(height) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // right_ starts at the left edge, so a row with no items ends up zero wide.
    left_ = right_ = at.x;
    top_ = at.y;
}

void Row::place(float item_height, float extra) {
    float x = left_;
    if (!first_) {
        // The previous item's right edge; max keeps the widest extent if an item ended to the left
        // of an earlier one.
        right_ = std::max(right_, ImGui::GetItemRectMax().x);
        // extra is added to the spacing; for the first item it indents the item from the row's
        // left edge.
        x = right_ + ImGui::GetStyle().ItemSpacing.x + extra;
    } else {
        x += extra;
    }
    first_ = false;
    // Centred in the row: a row height of 24 with an item of 18 gives top + 3, rounded to a whole
    // pixel.
    ImGui::SetCursorScreenPos(ImVec2(x, std::round(top_ + (height_ - item_height) / 2.0f)));
}

void Row::end() {
    // Runs at most once, so calling end() before the destructor does not submit a second Dummy.
    if (!open_) return;
    open_ = false;
    if (!first_) right_ = std::max(right_, ImGui::GetItemRectMax().x);
    // The cursor goes back to the row's top-left, so that one Dummy spanning every item and the
    // row's height advances the enclosing layout as a single item.
    ImGui::SetCursorScreenPos(ImVec2(left_, top_));
    ImGui::Dummy(ImVec2(right_ - left_, height_));
}

Column::Column(float width) : window_(ImGui::GetCurrentWindow()), open_(true) {
    // Saved before BeginGroup so that end() can put them back exactly.
    saved_work_ = window_->WorkRect;
    saved_content_ = window_->ContentRegionRect;
    const float left = window_->DC.CursorPos.x;
    ImGui::BeginGroup();
    // BeginGroup makes new lines start at the cursor's x, and these two rectangles end the
    // available width at left + width.
    window_->WorkRect.Min.x = left;
    window_->WorkRect.Max.x = left + width;
    window_->ContentRegionRect.Min.x = left;
    window_->ContentRegionRect.Max.x = left + width;
}

void Column::end() {
    if (!open_) return;
    open_ = false;
    // Restored before EndGroup, so the group's closing item and everything after it lay out at the
    // window's full width again.
    window_->WorkRect = saved_work_;
    window_->ContentRegionRect = saved_content_;
    ImGui::EndGroup();
}

}  // namespace velto::page
