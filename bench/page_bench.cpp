// CPU cost of one frame of the whole editor page in the ADVANCED view, all ten knobs shown,
// without a window: input, ImGui's NewFrame, the page on a Settings copy with a playing note and
// a full scope, and Render up to the draw data. The pointer sweeps across the pattern editor with
// the button held, so the bars are painted every frame as in a drag.

#include "bench/headless_frame.h"
#include "plugins/common/ui/theme.h"
#include "plugins/velto/ui/editor_body.h"
#include "plugins/velto/ui/editor_state.h"

#include "framework/gui_input.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>

namespace {

void BM_PageFrameAdvanced(benchmark::State& run) {
    bench::HeadlessFrame headless(ImVec2(1040.0f, 650.0f));
    ImGuiIO& io = headless.io();
    fw::GuiInput& input = headless.input;
    ui::apply_theme(*headless.context);
    headless.build_atlas();

    velto::EditorState state;
    state.advanced = true;
    velto::Snapshot& snapshot = state.snapshot;
    bench::play_a_note(snapshot);
    velto::Settings settings = velto::Settings::defaults();

    input.pointer_move(300.0f, 250.0f);
    input.button(0, true);
    int frame = 0;
    size_t vertices = 0;
    for (auto _ : run) {
        ++frame;
        input.pointer_move(float(250 + frame % 700), float(220 + frame % 90));
        snapshot.step = uint64_t(frame % 4);
        input.apply(io);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        velto::Settings copy = settings;
        velto::editor_body(copy, state);
        ImGui::End();
        ImGui::Render();
        vertices = size_t(ImGui::GetDrawData()->TotalVtxCount);
        benchmark::DoNotOptimize(vertices);
    }
    run.counters["vertices"] = double(vertices);
}
BENCHMARK(BM_PageFrameAdvanced)->Unit(benchmark::kMicrosecond);

}  // namespace
