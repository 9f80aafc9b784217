#pragma once
// The strip that lays the last completed cycles of the followed note over one cycle-long time
// axis: older cycles faint, the newest bright, all scaled to one common peak. A pure display.

#include "plugins/velto/core/texture.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <span>
#include <vector>

namespace velto {

// The plot inside the scope's rectangle: 10 px in on the left and right, 20 px at the top, 8 px at
// the bottom.
ImRect scope_plot_rect(const ImRect& scope);

// The largest magnitude over all eight slots, NaN skipped, at least 1e-6.
float scope_peak(const Scope& scope);

// One slot as 64 screen points: x from the plot's left to its right edge, ±peak at 0.48 of the
// plot's height above or below its middle.
std::vector<ImVec2> scope_cycle_points(std::span<const float, SCOPE_BINS> values, const ImRect& plot,
                                       float peak);
void scope_cycle_points_into(std::span<const float, SCOPE_BINS> values, const ImRect& plot,
                             float peak, std::vector<ImVec2>& out);

struct ScopeStroke {
    float width;
    ImU32 color;  // straight alpha, as ImGui blends
};
// The trace of slot 0 (oldest) to 6 (newest, the accent).
ScopeStroke scope_stroke(size_t slot);

// Draws the scope across the available width, `height_px` tall. Main thread, inside a frame.
void cycle_scope(const Snapshot& snapshot, float height_px);

}  // namespace velto
