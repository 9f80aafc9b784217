// CPU cost of one editor frame without a window: the queued input applied, ImGui's NewFrame,
// editor_update (Snapshots in, the whole page on the parameters' Settings, the sync) and Render
// up to the draw data the GL backend would draw. The pointer moves over the page every frame and
// a Snapshot with a full scope arrives, as while music plays.

#include "bench/headless_frame.h"
#include "plugins/common/ui/theme.h"
#include "src/editor.h"
#include "src/velto_params.h"
#include "src/velto_plugin.h"

#include "framework/gui.h"
#include "framework/gui_input.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>
#include <memory>

namespace {

void BM_EditorFrame(benchmark::State& run) {
    bench::HeadlessFrame headless(ImVec2(1040.0f, 650.0f));
    ImGuiContext* context = headless.context;
    ImGuiIO& io = headless.io();
    fw::GuiInput& input = headless.input;
    velto::EditorState state;
    velto::editor_setup(*context, state);
    headless.build_atlas();

    auto params = std::make_shared<velto::VeltoParams>();
    velto::ScopeQueue queue;
    const fw::ParamTable table(params->parameter_list());
    fw::GestureQueue gestures;
    fw::ParamSetter setter(table, gestures);

    velto::Snapshot snapshot;
    bench::play_a_note(snapshot);
    snapshot.input_db = -12.0f;
    snapshot.output_db = -14.0f;

    int frame = 0;
    size_t vertices = 0;
    for (auto _ : run) {
        ++frame;
        input.pointer_move(float(200 + frame % 600), float(150 + frame % 400));
        snapshot.step = uint64_t(frame % 4);
        queue.push(snapshot);
        input.apply(io);
        ImGui::NewFrame();
        velto::editor_update(*context, setter, state, queue, *params);
        ImGui::Render();
        vertices = size_t(ImGui::GetDrawData()->TotalVtxCount);
        benchmark::DoNotOptimize(vertices);
        while (gestures.try_pop()) {
        }
    }
    run.counters["vertices"] = double(vertices);
    run.counters["atlas_kib"] = headless.atlas_kib();
}
BENCHMARK(BM_EditorFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
