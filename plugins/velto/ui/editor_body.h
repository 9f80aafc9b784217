#pragma once
// The editor's page, drawn anew every frame top to bottom: the header, the NOTE card beside the
// scope and pattern card, the controls card, and the help line that explains whatever the pointer
// rests on or the keyboard focus is on. Every function here draws into ImGui's current window at
// its cursor, edits the frame's Settings copy and keeps nothing between frames. Main thread,
// inside a frame of the editor's ImGui context.

#include "plugins/velto/core/settings.h"
#include "plugins/velto/ui/editor_state.h"
#include "plugins/velto/ui/page_widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>

namespace velto {

inline constexpr float NOTE_CARD_WIDTH = 210.0f;
inline constexpr float NOTE_CARD_MIN_HEIGHT = 316.0f;
inline constexpr float SCOPE_HEIGHT = 140.0f;
inline constexpr float PATTERN_EDITOR_HEIGHT = 172.0f;
// A card's content stands this far inside its outer rectangle: the 14 px margin and the stroke.
inline constexpr float CARD_INSET = 15.0f;
// The rows the help line's text keeps clear above the window's bottom edge.
inline constexpr float HELP_LINE_BOTTOM_MARGIN = 3.0f;
inline constexpr ImU32 CARD_HIGHLIGHT = IM_COL32(255, 255, 255, 16);

// The whole page. Called once per frame by the editor's panel.
void editor_body(Settings& settings, EditorState& state);

// The header row across the available width; the view toggle is drawn only with a view flag.
void header_bar(const char* title, const char* subtitle, bool* advanced, Source& source,
                dsp::Pitch& pitch, bool& bypass);
void header_bar_contents(const char* title, const char* subtitle, bool* advanced, Source& source,
                         dsp::Pitch& pitch, bool& bypass, float row_height);
// BYPASS, a separator and the pitch-source selector, from the right edge leftwards.
void header_right_contents(float right, float top, float height, Source& source, dsp::Pitch& pitch,
                           bool& bypass);

// The NOTE card (a 210 px content column; the card grows with what reaches past it) and, 4 px
// on, the scope and pattern card across the rest of the row.
void cards_row(Settings& settings, EditorState& state);
void cards_row_contents(Settings& settings, EditorState& state);
void note_card(Settings& settings, EditorState& state);
void scope_card(float content_width, Settings& settings, EditorState& state);
void scope_card_contents(Settings& settings, EditorState& state);

// The full-width card with the presets, the step count and the knobs.
void controls_card(Settings& settings, EditorState& state);
void controls_card_column(Settings& settings, EditorState& state);

// 6 px, the cards row, 6 px, the controls card: the page's middle in one call.
void editor_cards(Settings& settings, EditorState& state);

// The outer rectangle of a card around a content rectangle.
ImRect card_outer_rect(const ImRect& content);

// A card around the widgets drawn while it is open: they are laid out in a column of
// `content_width`, but the card encloses whatever they occupy, so a widget that reaches past the
// column (a meter's value beside its fixed-width bar) still sits inside the card. The gradient and
// the stroke go into a paint slot under the content, since the card's size is known only once the
// content is laid out; the highlight line goes over it. end() (or the destructor) closes the card
// as one item of the enclosing layout.
class Card {
public:
    Card(float content_width, float min_content_height);
    ~Card() { end(); }
    void end();
    // The card's outer rectangle, once it is closed.
    const ImRect& outer() const { return outer_; }
    Card(const Card&) = delete;
    Card& operator=(const Card&) = delete;

private:
    static ImVec2 open();

    ImVec2 outer_min_;
    float content_width_, min_content_height_;
    page::Column column_;
    ImRect outer_;
    bool open_ = true;
};

// The help rule: while the widget is hovered or has keyboard focus, its help text replaces the
// help line's. The second form asks ImGui about the last item drawn.
void show_help_on_hover(bool hovered_or_focused, std::string& help, std::string_view text);
void show_help_on_hover(std::string& help, std::string_view text);

}  // namespace velto
