/*
 * Builds the controls card's knob row. knob_specs binds ten knob descriptions to fields of the
 * frame's Settings, each with a range, default, unit and help text. knob_view picks the indices
 * that a view shows, knob_column_width divides the width into equal columns, and knob_grid places
 * one cell per shown index. Each cell centres a fixed-size knob in its column and sends the knob's
 * hover or focus to the help line.
 */
#include "plugins/velto/ui/knob_grid.h"

#include "plugins/common/ui/knob.h"
#include "plugins/common/ui/palette.h"
#include "plugins/velto/ui/editor_body.h"
#include "plugins/velto/ui/page_widgets.h"
#include "plugins/velto/ui/pattern_presets.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace velto {
namespace {

constexpr float kKnobSize = 58.0f;
constexpr size_t kAdvancedView[KNOB_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// MAIN shows Level, Time, Grit, Mix and Output: indices 0, 1, 2, 8 and 9 of knob_specs.
constexpr size_t kMainView[MAIN_KNOB_COUNT] = {0, 1, 2, 8, 9};

}  // namespace

std::array<KnobSpec, KNOB_COUNT> knob_specs(Settings& s, const Settings& d) {
    // The order here fixes the indices that kMainView and kAdvancedView use; reordering changes
    // which knobs MAIN shows.
    return {{
        {"Level", s.level_jitter, 0.0f, 6.0f, d.level_jitter, " dB",
         "Random level per cycle: a rough, living surface."},
        {"Time", s.time_jitter, 0.0f, 10.0f, d.time_jitter, " %",
         "Random timing per cycle, in percent of a period: rattle and scrape."},
        {"Grit", s.grit_level, -60.0f, 0.0f, d.grit_level, " dB",
         "Level of the noise burst in each cycle, relative to the input. Fully left is off."},
        {"Edge", s.edge, 5.0f, 50.0f, d.edge, " %",
         "How soft each step change is, as a share of a cycle. Low is sharper and buzzier."},
        {"Tone", s.tone, 4.0f, 64.0f, d.tone, " \xC3\x97" "f0",
         "Lowest frequency of the grit, in harmonics of the note."},
        {"Position", s.position, 0.0f, 100.0f, d.position, " %",
         "Where in the cycle the grit burst sits."},
        {"Length", s.length, 2.0f, 50.0f, d.length, " %",
         "Length of the grit burst, as a share of a cycle."},
        {"Gate", s.gate, -60.0f, -20.0f, d.gate, " dB",
         "Input level that counts as a note (AUDIO). Raise it if tails retrigger."},
        {"Mix", s.mix, 0.0f, 100.0f, d.mix, " %", "Blend with the delayed dry signal."},
        {"Output", s.output, -12.0f, 12.0f, d.output, " dB", "Output trim."},
    }};
}

std::span<const size_t> knob_view(bool advanced) {
    if (advanced) return kAdvancedView;
    return kMainView;
}

float knob_column_width(float available, size_t columns) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Needs at least one column. For example, 600 px across 5 columns with 8 px spacing gives (600
    // − 32) / 5 = 113.6 px each.
    return (available - float(columns - 1) * spacing) / float(columns);
}

void controls_card_contents(Settings& settings, EditorState& state) {
    // A fresh copy of the defaults supplies each knob's default value.
    const Settings defaults = Settings::defaults();
    pattern_preset_row(settings, state);
    page::vspace(4.0f);
    const size_t n = knob_view(state.advanced).size();
    // The column count comes from the same view that knob_grid iterates, so the widths and the
    // cells agree.
    knob_grid(knob_column_width(ImGui::GetContentRegionAvail().x, n), state, settings, defaults,
              state.advanced);
}

void knob_grid(float column_width, EditorState& state, Settings& settings, const Settings& defaults,
               bool advanced) {
    const std::array<KnobSpec, KNOB_COUNT> specs = knob_specs(settings, defaults);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float bottom = origin.y;
    size_t column = 0;
    for (size_t index : knob_view(advanced)) {
        // Every cell starts at the row's top; x steps by one column plus the spacing.
        ImGui::SetCursorScreenPos(ImVec2(origin.x + float(column) * (column_width + spacing), origin.y));
        knob_cell_layout(column_width, state, specs[index]);
        // The tallest cell sets the row's height.
        bottom = std::max(bottom, ImGui::GetItemRectMax().y);
        ++column;
    }
    // The row as one block of the card's layout.
    ImGui::SetCursorScreenPos(origin);
    // The block's width is the sum of the columns and the gaps between them; 5 × (113.6 + 8) − 8
    // gives back the 600 px available.
    ImGui::Dummy(ImVec2(float(column) * (column_width + spacing) - spacing, bottom - origin.y));
}

void knob_cell(float width, EditorState& state, const char* label, float& value, float min,
               float max, float default_value, const char* unit, const char* help) {
    knob_cell_layout(width, state, KnobSpec{label, value, min, max, default_value, unit, help});
}

void knob_cell_layout(float width, EditorState& state, const KnobSpec& spec) {
    // The knob centred in the column; labeled_knob centres its label and value field under it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Rounding puts the knob's left edge on a whole pixel; in a 113.6 px column at x 0, 56.8 − 29
    // = 27.8 rounds to 28.
    const float left = std::round(at.x + width / 2.0f - kKnobSize / 2.0f);
    ImGui::SetCursorScreenPos(ImVec2(left, at.y));
    // The column runs from the knob's left edge to the column's right edge, 85.6 px in that
    // example.
    page::Column column(at.x + width - left);
    knob_cell_contents(state, spec);
}

void knob_cell_contents(EditorState& state, const KnobSpec& spec) {
    const ui::KnobResponse knob = ui::labeled_knob(spec.label, spec.value, {spec.min, spec.max},
                                                   spec.default_value, spec.unit, kKnobSize,
                                                   ui::Palette::accent);
    // Hovering the knob or giving it keyboard focus either one shows its help.
    show_help_on_hover(knob.hovered || knob.focused, state.help, spec.help);
}

}  // namespace velto
