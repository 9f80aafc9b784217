/*
 * Draws and edits the step pattern as one ImGui item. PatternGeometry turns the item's rectangle
 * into the plot's edges, columns and dB lines, and the same geometry maps pointer positions back
 * to a column and a level. pattern_editor first applies this frame's click or drag to the
 * settings, then draws the grid, the bars and the grit squares from the updated values, all
 * clipped to the item's rectangle. The colours of bars and squares come from two helpers that
 * depend only on the step index, the step count, the playing step and the grit level.
 */
#include "plugins/velto/ui/pattern_editor.h"

#include "plugins/common/ui/palette.h"
#include "plugins/common/ui/strokes.h"
#include "plugins/common/ui/theme.h"
#include "plugins/common/ui/widgets.h"
#include "plugins/velto/ui/page_widgets.h"

#include <algorithm>
#include <cmath>

namespace velto {
namespace {

constexpr float kTextSize = 10.0f;
// One label per dB line k of db_line_y, 6 dB apart.
constexpr const char* kDbLabels[5] = {"0", "-6", "-12", "-18", "-24"};

void text_left_centre(ImDrawList* list, ImVec2 at, ImU32 color, const char* text) {
    const ImVec2 ts = ImGui::CalcTextSize(text);
    // The text is centred vertically on at.y, so each label sits on its grid line.
    list->AddText(ImVec2(at.x, std::round(at.y - ts.y / 2.0f)), color, text);
}

}  // namespace

// Margins: 34 px on the left for the dB labels, 22 px above for the title and 26 px below for the
// grit row.
PatternGeometry::PatternGeometry(const ImRect& r)
    : rect(r), left(r.Min.x + 34.0f), right(r.Max.x - 10.0f), top(r.Min.y + 22.0f),
      bottom(r.Max.y - 26.0f) {}

size_t PatternGeometry::column_at(float x) const {
    const float c = std::floor((x - left) / column_width());
    // !(c > 0) also catches NaN, for which every comparison is false; e.g. a column width of 20
    // with x 45 px right of the left edge gives floor(2.25) = 2.
    if (!(c > 0.0f)) return 0;  // NaN and everything left of the plot
    return c >= 15.0f ? 15 : size_t(c);
}

float PatternGeometry::level_at(float y) const {
    const float t = std::clamp((y - top) / height(), 0.0f, 1.0f);
    const float v = -24.0f * t;
    // std::round gives -0 for values in (-0.5, 0), so the first branch returns +0 instead; e.g. a
    // pointer 30 % of the way down the plot gives -7.2, which is stored as -7.
    return v > -0.5f ? 0.0f : std::round(v);
}

ImRect PatternGeometry::bar(size_t i, float gain_db) const {
    const float w = column_width();
    // 0 dB reaches the top and -12 dB reaches halfway; gains below -24 dB clamp to the bottom, and
    // the min keeps every bar at least 2 px tall.
    const float depth = std::clamp(gain_db / -24.0f, 0.0f, 1.0f);
    const float y = std::min(top + height() * depth, bottom - 2.0f);
    return ImRect(left + float(i) * w + 3.0f, y, left + float(i + 1) * w - 3.0f, bottom);
}

ImRect PatternGeometry::grit_square(size_t i) const {
    // Only the horizontal extent of bar i is used; the square is centred in it, 16 px above the
    // rectangle's bottom, at the same y as the "grit" label.
    const ImRect b = bar(i, 0.0f);
    const float cx = (b.Min.x + b.Max.x) / 2.0f;
    const float cy = rect.Max.y - 16.0f;
    return ImRect(cx - 4.5f, cy - 4.5f, cx + 4.5f, cy + 4.5f);
}

ImU32 pattern_bar_color(size_t i, size_t steps, const Snapshot& snapshot) {
    // Columns at or past the step count are still drawn, faintly, so the pattern can be lengthened
    // by drawing into them.
    if (i >= steps) return page::faded(ui::Palette::text_faint, 20.0f);
    if (snapshot.note_shown && snapshot.step == i) return page::faded(ui::Palette::text_bright, 85.0f);
    return page::faded(ui::Palette::accent, 85.0f);
}

GritSquareLook grit_square_look(size_t i, bool on, size_t steps, float grit_level_db) {
    if (!on) return {false, ui::Palette::text_faint};
    // A switched-on square is always filled; it takes the grit colour only within the step count
    // and while the grit level is above -60 dB.
    if (i < steps && grit_level_db > -60.0f) return {true, ui::Palette::grit_on};
    return {true, ui::Palette::text_faint};
}

void pattern_editor(Settings& settings, EditorState& state, float height_px) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 size(ImGui::GetContentRegionAvail().x, height_px);
    const ImRect rect(window->DC.CursorPos, window->DC.CursorPos + size);
    const ImGuiID id = window->GetID("pattern-editor");
    ImGui::ItemSize(size);
    // Out of view: nothing is edited or drawn.
    if (!ImGui::ItemAdd(rect, id, nullptr, ImGuiItemFlags_Inputable)) return;
    bool hovered = false, held = false;
    const bool pressed =
        ImGui::ButtonBehavior(rect, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
    const PatternGeometry g(rect);

    ImDrawList* list = window->DrawList;
    // Everything drawn below, text included, is clipped to the editor's rectangle until
    // PopClipRect.
    list->PushClipRect(rect.Min, rect.Max, true);
    list->AddRectFilled(rect.Min, rect.Max, ui::Palette::scope_bg, 2.0f);
    page::FontScope font(ui::FontFamily::Regular, kTextSize);
    list->AddText(rect.Min + ImVec2(8.0f, 5.0f), ui::Palette::text_dim, "PATTERN: LEVEL PER CYCLE");

    if (ImGui::IsItemHovered()) state.help = PATTERN_EDITOR_HELP;

    // Every edit needs the pointer: a keyboard activation of the focused editor does nothing.
    // A press on the editor is this frame's click; a held button moved past ImGui's drag
    // threshold is the drag that paints across columns.
    const bool click = pressed && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    const bool drag = held && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    // The edit is applied before drawing, so the bars show this frame's change.
    if (click || drag) {
        const ImVec2 p = ImGui::GetIO().MousePos;
        const size_t c = g.column_at(p.x);
        // In the grit row only a click acts; a drag across the squares changes nothing, and it
        // never changes a gain.
        if (g.in_grit_row(p.y)) {
            if (click) settings.grit[c] = !settings.grit[c];
        } else if (click && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            settings.gains[c] = 0.0f;
        } else {
            settings.gains[c] = g.level_at(p.y);
            // Editing a column past the count lengthens the pattern to include it: a drag in
            // column 11 with 8 steps sets steps to 12.
            if (c >= settings.steps) settings.steps = c + 1;
        }
    }

    for (int k = 0; k < 5; ++k) {
        ui::horizontal_line(*list, g.left, g.right, g.db_line_y(k), ui::Palette::scope_grid);
        text_left_centre(list, ImVec2(rect.Min.x + 6.0f, g.db_line_y(k)), ui::Palette::text_faint,
                         kDbLabels[k]);
    }
    for (size_t i = 0; i < MAX_STEPS; ++i) {
        {
            // Edges faded over one device pixel, as at scale 1, not over one logical pixel.
            const ui::DevicePixelFringe fringe(*list);
            // The fringe's scope covers only the bar, so the grit squares are drawn without it.
            list->AddRectFilled(g.bar(i, settings.gains[i]).Min, g.bar(i, settings.gains[i]).Max,
                                pattern_bar_color(i, settings.steps, state.snapshot), 1.0f);
        }
        const ImRect sq = g.grit_square(i);
        const GritSquareLook look =
            grit_square_look(i, settings.grit[i], settings.steps, settings.grit_level);
        // On whole pixels, so that a square looks the same wherever its column falls.
        if (look.filled) {
            ui::fill_rect(*list, sq.Min, sq.Max, look.color, 1.0f);
        } else {
            ui::outline_rect(*list, sq.Min, sq.Max, look.color, 1.0f);
        }
    }
    text_left_centre(list, ImVec2(rect.Min.x + 6.0f, rect.Max.y - 16.0f), ui::Palette::text_faint,
                     "grit");
    ui::focus_highlight(rect.Min, rect.Max, 2.0f);
    list->PopClipRect();
}

}  // namespace velto
