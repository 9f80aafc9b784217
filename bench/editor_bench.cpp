// CPU cost of one editor frame without a window: the queued input applied, ImGui's NewFrame,
// editor_update (Snapshots in, the whole page on the parameters' Settings, the sync) and Render
// up to the draw data the GL backend would draw. The pointer moves over the page every frame and
// a Snapshot with a full scope arrives, as while music plays.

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
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(1040.0f, 650.0f);
    io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
    io.DeltaTime = 0.015f;
    fw::GuiInput input;
    fw::GuiInput::configure(io);
    velto::EditorState state;
    velto::editor_setup(*context, state);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

    auto params = std::make_shared<velto::VeltoParams>();
    velto::ScopeQueue queue;
    const fw::ParamTable table(params->parameter_list());
    fw::GestureQueue gestures;
    fw::ParamSetter setter(table, gestures);

    velto::Snapshot snapshot;
    for (size_t s = 0; s < snapshot.scope.size(); ++s) {
        for (size_t i = 0; i < snapshot.scope[s].size(); ++i) {
            snapshot.scope[s][i] = 0.5f * std::sin(0.1f * float(i) + float(s));
        }
    }
    snapshot.scope_written = true;
    snapshot.note_shown = true;
    snapshot.note = 33;
    snapshot.frequency_hz = 55.0f;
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
    run.counters["atlas_kib"] = double(width) * double(height) * 4.0 / 1024.0;
    ImGui::DestroyContext(context);
}
BENCHMARK(BM_EditorFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
