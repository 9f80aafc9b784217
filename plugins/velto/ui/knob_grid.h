#pragma once
// The controls card's contents: the presets row and one row of knobs for the continuous settings,
// five in MAIN and all ten in ADVANCED, each in one of equal columns.

#include "plugins/velto/core/settings.h"
#include "plugins/velto/ui/editor_state.h"

#include <array>
#include <cstddef>
#include <span>

namespace velto {

// One knob of the grid, built anew each frame.
struct KnobSpec {
    const char* label;
    float& value;
    float min;
    float max;
    float default_value;
    const char* unit;
    const char* help;
};

inline constexpr size_t KNOB_COUNT = 10;
inline constexpr size_t MAIN_KNOB_COUNT = 5;

// All ten knobs in the order in which they stand, bound to `settings`, with the defaults'
// values; knob_view picks the ones a view shows.
std::array<KnobSpec, KNOB_COUNT> knob_specs(Settings& settings, const Settings& defaults);
// Indices into knob_specs of the knobs a view shows, left to right.
std::span<const size_t> knob_view(bool advanced);

// The width of each of n equal columns across `available` px with the theme's spacing between.
float knob_column_width(float available, size_t columns);

// The presets row, 4 px, then the knob grid across the available width. Main thread.
void controls_card_contents(Settings& settings, EditorState& state);
// Fills `columns` equal columns from the cursor with the knobs of the view.
void knob_grid(float column_width, EditorState& state, Settings& settings, const Settings& defaults,
               bool advanced);
// One knob in a column of `width`, its children centred.
void knob_cell(float width, EditorState& state, const char* label, float& value, float min,
               float max, float default_value, const char* unit, const char* help);
void knob_cell_layout(float width, EditorState& state, const KnobSpec& spec);
void knob_cell_contents(EditorState& state, const KnobSpec& spec);

}  // namespace velto
