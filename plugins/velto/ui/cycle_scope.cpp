/*
 * Draws the cycle scope strip: a captioned, clipped rectangle with three vertical grid lines and a
 * centre line, then, once the snapshot's scope has been written, slots 0 to 6 as polylines scaled
 * to one shared peak. scope_peak finds that peak over every slot the Scope holds, the undrawn one
 * included. scope_cycle_points maps one slot's bins into the plot rectangle from scope_plot_rect,
 * and scope_stroke picks each trace's width and colour. Until a scope is written, a centred prompt
 * stands in place of the traces.
 */
#include "plugins/velto/ui/cycle_scope.h"

#include "plugins/common/ui/palette.h"
#include "plugins/common/ui/strokes.h"
#include "plugins/common/ui/theme.h"
#include "plugins/velto/ui/page_widgets.h"

#include <cmath>

namespace velto {
namespace {

constexpr size_t kDrawnSlots = 7;  // the cycle in progress (slot 7) is not drawn
constexpr const char* kCaption = "LAST 7 CYCLES, OVERLAID";

}  // namespace

ImRect scope_plot_rect(const ImRect& scope) {
    return ImRect(scope.Min.x + 10.0f, scope.Min.y + 20.0f, scope.Max.x - 10.0f, scope.Max.y - 8.0f);
}

float scope_peak(const Scope& scope) {
    // Starting above zero means an all-zero scope divides by a small positive number in
    // scope_cycle_points rather than by zero, and its traces lie on the middle line.
    float peak = 1e-6f;
    for (const auto& slot : scope) {
        for (float v : slot) {
            const float magnitude = std::fabs(v);
            if (magnitude > peak) peak = magnitude;  // false for NaN
        }
    }
    return peak;
}

void scope_cycle_points_into(std::span<const float, SCOPE_BINS> values, const ImRect& plot,
                             float peak, std::vector<ImVec2>& out) {
    const float width = plot.GetWidth();
    const float height = plot.GetHeight();
    const float mid = (plot.Min.y + plot.Max.y) / 2.0f;
    for (size_t i = 0; i < SCOPE_BINS; ++i) {
        // With 64 bins, the divisor 63 puts bin 0 on the left edge and bin 63 on the right; in a
        // 200 px plot, bin 32 lands 200 × 32 / 63 ≈ 101.6 px in.
        const float x = plot.Min.x + (float(i) * width) / 63.0f;
        // Screen y grows downwards, so positive values rise above the middle. For example, with a
        // height of 112, a peak of 0.5 and a value of 0.25, y = mid − 0.25 × 0.48 × 112 / 0.5 =
        // mid − 26.88.
        const float y = mid - (values[i] * 0.48f * height) / peak;
        out.push_back(ImVec2(x, y));
    }
}

std::vector<ImVec2> scope_cycle_points(std::span<const float, SCOPE_BINS> values, const ImRect& plot,
                                       float peak) {
    std::vector<ImVec2> points;
    // Reserving the 64 points up front spares the push_backs in scope_cycle_points any
    // reallocation.
    points.reserve(SCOPE_BINS);
    scope_cycle_points_into(values, plot, peak, points);
    return points;
}

ScopeStroke scope_stroke(size_t slot) {
    // Only slot 6, the newest drawn slot, meets slot + 1 >= 7; it gets the 2 px accent stroke.
    if (slot + 1 >= kDrawnSlots) return {2.0f, ui::Palette::accent};
    // The opacity term is 0.12 + 0.08 × slot, times 100: slot 0 gives 12 and slot 5 gives 52, so
    // older traces are fainter.
    return {1.0f, page::faded(ui::Palette::meter_in, (0.12f + 0.08f * float(slot)) * 100.0f)};
}

void cycle_scope(const Snapshot& snapshot, float height_px) {
    const float width = ImGui::GetContentRegionAvail().x;
    const ImRect rect = page::hover_rect(ImVec2(width, height_px));
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Keeps the caption, the traces and the prompt inside the strip; the PopClipRect at the end
    // must pair with it.
    list->PushClipRect(rect.Min, rect.Max, true);
    list->AddRectFilled(rect.Min, rect.Max, ui::Palette::scope_bg, 2.0f);
    {
        page::FontScope font(ui::FontFamily::Regular, 10.0f);
        list->AddText(rect.Min + ImVec2(8.0f, 5.0f), ui::Palette::text_dim, kCaption);
    }

    const ImRect plot = scope_plot_rect(rect);
    const float mid = (plot.Min.y + plot.Max.y) / 2.0f;
    for (float f : {0.25f, 0.5f, 0.75f}) {
        ui::vertical_line(*list, plot.Min.x + f * plot.GetWidth(), plot.Min.y, plot.Max.y,
                          ui::Palette::scope_grid);
    }
    ui::horizontal_line(*list, plot.Min.x, plot.Max.x, mid, ui::Palette::line);

    if (snapshot.scope_written) {
        const float peak = scope_peak(snapshot.scope);
        // Slots are drawn oldest first, so the bright newest trace lies over the faint ones.
        for (size_t slot = 0; slot < kDrawnSlots; ++slot) {
            const std::vector<ImVec2> points = scope_cycle_points(snapshot.scope[slot], plot, peak);
            const ScopeStroke stroke = scope_stroke(slot);
            list->AddPolyline(points.data(), int(points.size()), stroke.color, 0, stroke.width);
        }
    } else {
        page::FontScope font(ui::FontFamily::Regular, 12.0f);
        const char* text = "play a note";
        const ImVec2 ts = ImGui::CalcTextSize(text);
        const ImVec2 centre((plot.Min.x + plot.Max.x) / 2.0f, mid);
        // Rounding places the centred text on whole pixels.
        list->AddText(ImVec2(std::round(centre.x - ts.x / 2.0f), std::round(centre.y - ts.y / 2.0f)),
                      ui::Palette::text_faint, text);
    }
    list->PopClipRect();
}

}  // namespace velto
