#pragma once
// The ImGui set-up that the editor's frame benchmarks share: a context of the page's size with
// no files and the shells' input layer, frames of 15 ms, and a Snapshot that carries a playing
// note and a full scope, as while music plays. No GL: the atlas is built as pixels only.

#include "framework/gui_input.h"
#include "plugins/velto/ui/editor_state.h"

#include <imgui.h>

#include <cmath>

namespace bench {

struct HeadlessFrame {
    ImGuiContext* context = nullptr;
    fw::GuiInput input;
    int atlas_width = 0, atlas_height = 0;

    // The context is current from here on.
    explicit HeadlessFrame(ImVec2 display) : context(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(context);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = display;
        io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
        io.DeltaTime = 0.015f;
        fw::GuiInput::configure(io);
    }
    ~HeadlessFrame() { ImGui::DestroyContext(context); }
    HeadlessFrame(const HeadlessFrame&) = delete;
    HeadlessFrame& operator=(const HeadlessFrame&) = delete;

    ImGuiIO& io() { return ImGui::GetIO(); }

    // Once the theme has baked its fonts.
    void build_atlas() {
        unsigned char* pixels = nullptr;
        io().Fonts->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
    }
    double atlas_kib() const { return double(atlas_width) * double(atlas_height) * 4.0 / 1024.0; }
};

// A Snapshot of A1 at 55 Hz with every scope slot written.
inline void play_a_note(velto::Snapshot& snapshot) {
    for (size_t s = 0; s < snapshot.scope.size(); ++s) {
        for (size_t i = 0; i < snapshot.scope[s].size(); ++i) {
            snapshot.scope[s][i] = 0.5f * std::sin(0.1f * float(i) + float(s));
        }
    }
    snapshot.scope_written = true;
    snapshot.note_shown = true;
    snapshot.note = 33;
    snapshot.frequency_hz = 55.0f;
}

}  // namespace bench
