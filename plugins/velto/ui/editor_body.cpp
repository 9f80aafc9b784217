/*
 * Lays out the editor's page in one pass per frame: the header row, the NOTE card beside the scope
 * and pattern card, the controls card, then the help line, each placed at ImGui's cursor. Card
 * encloses whatever is drawn while it lives. Its constructor splits the draw list and sends
 * content to the upper channel; end() paints the background into the lower channel once the
 * content's extent is known, then merges and reserves the space with one Dummy. Widgets report
 * help through show_help_on_hover into EditorState::help, which editor_body resets first and
 * prints last.
 */
#include "plugins/velto/ui/editor_body.h"

#include "plugins/common/ui/mesh.h"
#include "plugins/common/ui/palette.h"
#include "plugins/common/ui/strokes.h"
#include "plugins/common/ui/theme.h"
#include "plugins/common/ui/widgets.h"
#include "plugins/velto/ui/cycle_scope.h"
#include "plugins/velto/ui/knob_grid.h"
#include "plugins/velto/ui/note_panel.h"
#include "plugins/velto/ui/page_widgets.h"
#include "plugins/velto/ui/pattern_editor.h"
#include "plugins/velto/ui/pitch_source.h"

#include <algorithm>
#include <cmath>

namespace velto {
namespace {

constexpr float kAccentMarkWidth = 4.0f;
constexpr float kAccentMarkHeight = 26.0f;
constexpr float kTitleSize = 26.0f;
constexpr float kSubtitleSize = 12.0f;
constexpr float kBypassTextSize = 13.0f;
constexpr float kToggleTextSize = 12.0f;
constexpr float kHeaderSeparatorWidth = 6.0f;
constexpr float kHelpSeparatorHeight = 6.0f;

// The header row takes the height of the tallest of the accent mark, the title text and the BYPASS
// frame, and is computed before drawing because page::Row needs its height up front.
float header_row_height() {
    return std::max({kAccentMarkHeight,
                     page::text_size("VELTO", ui::FontFamily::Medium, kTitleSize).y,
                     page::framed_text_size("BYPASS", kBypassTextSize).y});
}

}  // namespace

ImRect card_outer_rect(const ImRect& content) {
    return ImRect(content.Min - ImVec2(CARD_INSET, CARD_INSET),
                  content.Max + ImVec2(CARD_INSET, CARD_INSET));
}

// Runs in the initializer list before column_ is constructed, since outer_min_ is declared first.
// The split and the cursor move therefore happen before the column begins at the inset position.
ImVec2 Card::open() {
    const ImVec2 outer_min = ImGui::GetCursorScreenPos();
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Channel 1 receives the content; channel 0 stays free for the fill and outline that end()
    // paints once the size is known, and ChannelsMerge puts channel 0 beneath channel 1.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(outer_min + ImVec2(CARD_INSET, CARD_INSET));
    return outer_min;
}

Card::Card(float content_width, float min_content_height)
    : outer_min_(open()),
      content_width_(content_width),
      min_content_height_(min_content_height),
      column_(content_width) {}

void Card::end() {
    // The flag lets an explicit end() followed by the destructor close the card only once.
    if (!open_) return;
    open_ = false;
    column_.end();
    // The column's group spans everything its widgets took, past its width too.
    const ImRect laid_out(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // The card is never narrower than content_width_ nor shorter than min_content_height_. For
    // example, NOTE content 180 px wide still gives a 210 px content rectangle and, with
    // CARD_INSET 15, a 240 px outer one.
    const ImVec2 size(std::max(laid_out.GetWidth(), content_width_),
                      std::max(laid_out.GetHeight(), min_content_height_));
    outer_ = card_outer_rect(ImRect(laid_out.Min, laid_out.Min + size));

    ImDrawList* list = ImGui::GetWindowDrawList();
    // Back to the lower channel, so the gradient and the outline land beneath the content already
    // drawn in channel 1.
    list->ChannelsSetCurrent(0);
    // On the device pixels of the outline, or at a fractional scale a column of the fill would
    // lie outside it.
    const ImVec2 fill_min(ui::snap_to_pixel(outer_.Min.x), ui::snap_to_pixel(outer_.Min.y));
    const ImVec2 fill_max(ui::snap_to_pixel(outer_.Max.x), ui::snap_to_pixel(outer_.Max.y));
    ui::paint(*list, ui::vertical_gradient(fill_min, fill_max, ui::Palette::card_top,
                                           ui::Palette::card_bottom));
    ui::outline_rect(*list, outer_.Min, outer_.Max, ui::Palette::line);
    // From here on, drawing goes on top of the merged content, which is why the highlight line
    // comes after the merge.
    list->ChannelsMerge();
    // The row just inside the outline's top, between its sides.
    const float w = ui::stroke_width();
    ui::horizontal_line(*list, ui::snap_to_pixel(outer_.Min.x) + w, ui::snap_to_pixel(outer_.Max.x) - w,
                        ui::snap_to_pixel(outer_.Min.y) + w, CARD_HIGHLIGHT);

    // Rewinding to the outer corner and submitting one Dummy of the outer size makes the card a
    // single item; GetItemRectMax afterwards, as cards_row_contents reads it, gives the card's
    // outer corner.
    ImGui::SetCursorScreenPos(outer_min_);
    ImGui::Dummy(outer_.GetSize());
}

void show_help_on_hover(bool hovered_or_focused, std::string& help, std::string_view text) {
    // When the flag is false the text is left alone, so an earlier widget's help or the default
    // stays.
    if (hovered_or_focused) help.assign(text);
}

void show_help_on_hover(std::string& help, std::string_view text) {
    show_help_on_hover(page::item_hovered_or_focused(), help, text);
}

void editor_body(Settings& settings, EditorState& state) {
    // The page reaches every edge of its region: ImGui would keep a window's content half its
    // padding away from the edges, and the panel around the page has padding.
    const ImRect region = ImGui::GetCurrentWindow()->Rect();
    // Passing false means the clip is not intersected with the current one, so it reaches into the
    // window's padding.
    ImGui::PushClipRect(region.Min, region.Max, false);
    ui::page_background();
    // The reset comes before any widget runs, so help from a widget hovered in an earlier frame
    // does not linger.
    state.help.assign(DEFAULT_HELP_TEXT);
    state.pointer_down = ImGui::IsAnyMouseDown();
    page::vspace(2.0f);
    header_bar("VELTO", "CYCLE TEXTURE", &state.advanced, settings.source, settings.pitch,
               settings.bypass);
    page::vspace(6.0f);
    cards_row(settings, state);
    page::vspace(6.0f);
    controls_card(settings, state);

    // The separator's 6 px of height with its line across the middle.
    const float width = ImGui::GetContentRegionAvail().x;
    const ImRect line = page::hover_rect(ImVec2(width, kHelpSeparatorHeight));
    ui::horizontal_line(*ImGui::GetWindowDrawList(), line.Min.x, line.Max.x,
                        std::floor((line.Min.y + line.Max.y) / 2.0f), ImGui::GetColorU32(ImGuiCol_Separator));
    // The help line's descenders reach its bottom row: where the window is no taller than the
    // page, the line rises into the space above it, so that they stay clear of the window's edge.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(
        ImVec2(at.x, std::min(at.y, region.Max.y - ui::BODY_TEXT_SIZE - HELP_LINE_BOTTOM_MARGIN)));
    ui::label(state.help.c_str(), ui::BODY_TEXT_SIZE, ui::Palette::text_dim);
    // Pops the clip pushed at the top of editor_body; the two must pair.
    ImGui::PopClipRect();
}

void header_bar(const char* title, const char* subtitle, bool* advanced, Source& source,
                dsp::Pitch& pitch, bool& bypass) {
    header_bar_contents(title, subtitle, advanced, source, pitch, bypass, header_row_height());
}

void header_bar_contents(const char* title, const char* subtitle, bool* advanced, Source& source,
                         dsp::Pitch& pitch, bool& bypass, float row_height) {
    // The right edge is read before page::Row moves the cursor, so the right-hand block aligns to
    // the full available width.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    page::Row row(row_height);
    row.place(kAccentMarkHeight);
    const ImRect mark = page::hover_rect(ImVec2(kAccentMarkWidth, kAccentMarkHeight));
    ImGui::GetWindowDrawList()->AddRectFilled(mark.Min, mark.Max, ui::Palette::accent, 1.0f);
    row.place(page::text_size(title, ui::FontFamily::Medium, kTitleSize).y);
    ui::label(title, kTitleSize, ui::Palette::text_bright, ui::FontFamily::Medium);
    row.place(page::text_size(subtitle, ui::FontFamily::Regular, kSubtitleSize).y);
    ui::label(subtitle, kSubtitleSize, ui::Palette::text_dim);
    // A null pointer leaves the view toggle out of the row.
    if (advanced) {
        row.place(page::framed_text_size("MAIN", kToggleTextSize).y, 14.0f);
        ImGui::BeginGroup();
        ui::view_mode_toggle(*advanced);
        ImGui::EndGroup();
    }
    // The right-hand block shares the row's top and height, so its items line up with the title.
    header_right_contents(right, row.top(), row.height(), source, pitch, bypass);
    row.end();
}

void header_right_contents(float right, float top, float height, Source& source, dsp::Pitch& pitch,
                           bool& bypass) {
    page::RightToLeft block(right, top, height);
    block.place(page::framed_text_size("BYPASS", kBypassTextSize));
    // selectable_label reports a click, and each click flips bypass.
    if (ui::selectable_label("BYPASS", bypass, kBypassTextSize)) bypass = !bypass;
    page::tooltip_on_hover("Crossfade to the delayed dry signal.");

    // The separator stands at the centre of the 6 px taken, floored to a whole pixel.
    const float x = std::floor(block.take(kHeaderSeparatorWidth) + kHeaderSeparatorWidth / 2.0f);
    ui::vertical_line(*ImGui::GetWindowDrawList(), x, top, top + height,
                      ImGui::GetColorU32(ImGuiCol_Separator));
    pitch_source_selector(block, source, pitch);
}

void cards_row(Settings& settings, EditorState& state) { cards_row_contents(settings, state); }

void cards_row_contents(Settings& settings, EditorState& state) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float available = ImGui::GetContentRegionAvail().x;
    note_card(settings, state);
    // The note card closed with its Dummy, so the last item rectangle is the card's outer
    // rectangle.
    const float note_right = ImGui::GetItemRectMax().x;
    const float note_bottom = ImGui::GetItemRectMax().y;
    // The scope card starts one item spacing plus 4 px right of the note card, at the row's top.
    const float scope_left = note_right + ImGui::GetStyle().ItemSpacing.x + 4.0f;
    ImGui::SetCursorScreenPos(ImVec2(scope_left, origin.y));
    // Subtracting both insets lets the scope card's outer edge meet the available right edge. For
    // example, with origin.x 0, available 900 and scope_left 254, the content is 616 px and the
    // outer rectangle spans 254 to 900.
    const float content_width = origin.x + available - scope_left - 2.0f * CARD_INSET;
    scope_card(content_width, settings, state);
    // The row is as tall as the taller of the two cards.
    const float bottom = std::max(note_bottom, ImGui::GetItemRectMax().y);
    ImGui::SetCursorScreenPos(origin);
    // Rewinding and reserving the whole row as one item puts the next vspace below both cards.
    ImGui::Dummy(ImVec2(available, bottom - origin.y));
}

void note_card(Settings& settings, EditorState& state) {
    // The card is declared before its contents, and its destructor closes it when the function
    // returns.
    Card card(NOTE_CARD_WIDTH, NOTE_CARD_MIN_HEIGHT);
    note_panel(settings, state);
}

void scope_card(float content_width, Settings& settings, EditorState& state) {
    Card card(content_width, 0.0f);
    scope_card_contents(settings, state);
}

void scope_card_contents(Settings& settings, EditorState& state) {
    const Snapshot snapshot = state.snapshot;
    cycle_scope(snapshot, SCOPE_HEIGHT);
    page::vspace(4.0f);
    pattern_editor(settings, state, PATTERN_EDITOR_HEIGHT);
}

void controls_card(Settings& settings, EditorState& state) {
    // Both insets come off, so the card's outer rectangle spans exactly the available width.
    const float content_width = ImGui::GetContentRegionAvail().x - 2.0f * CARD_INSET;
    Card card(content_width, 0.0f);
    controls_card_column(settings, state);
}

void controls_card_column(Settings& settings, EditorState& state) {
    controls_card_contents(settings, state);
}

void editor_cards(Settings& settings, EditorState& state) {
    page::vspace(6.0f);
    cards_row(settings, state);
    page::vspace(6.0f);
    controls_card(settings, state);
}

}  // namespace velto
