#pragma once
// The bar display of the step pattern: 16 gains on a dB grid, 16 grit squares under them, drawn
// with the pointer. Dragging sets each touched column to the pointer's height in whole dB, a
// double-click resets a column to 0 dB, a click on a square flips its grit switch, and a bar set
// beyond the step count lengthens the pattern.

#include "plugins/velto/core/settings.h"
#include "plugins/velto/ui/editor_state.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>

namespace velto {

inline constexpr const char* PATTERN_EDITOR_HELP =
    "Drag a bar to set the level of that cycle; double-click resets it. The squares switch grit "
    "per step.";

// Every position of the editor, derived from its rectangle.
struct PatternGeometry {
    ImRect rect;
    float left, right, top, bottom;  // the plot: L, R, T, B
    float height() const { return bottom - top; }
    float column_width() const { return (right - left) / 16.0f; }

    explicit PatternGeometry(const ImRect& r);
    // The column under a pointer x: saturating, NaN gives 0, then within 0..15.
    size_t column_at(float x) const;
    // Whether a pointer y lies in the grit row, more than 2 px below the plot's bottom line.
    bool in_grit_row(float y) const { return y > bottom + 2.0f; }
    // The whole-dB level for a pointer y: 0 above -0.5 dB, else rounded half away from zero.
    float level_at(float y) const;
    // Bar i with its gain: columns inset 3 px, at least 2 px tall.
    ImRect bar(size_t i, float gain_db) const;
    // Grit square i: 9 x 9 px under bar i, centred at y1 - 16.
    ImRect grit_square(size_t i) const;
    // y of dB line k (0..4): level -6 k dB.
    float db_line_y(int k) const { return top + height() * float(k) / 4.0f; }
};

// Straight-alpha colours of bar i.
ImU32 pattern_bar_color(size_t i, size_t steps, const Snapshot& snapshot);

struct GritSquareLook {
    bool filled;
    ImU32 color;
};
GritSquareLook grit_square_look(size_t i, bool on, size_t steps, float grit_level_db);

// Draws and edits the pattern across the available width, `height_px` tall. Main thread.
void pattern_editor(Settings& settings, EditorState& state, float height_px);

}  // namespace velto
