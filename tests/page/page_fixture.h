#pragma once
// Headless frames of the page or of one of its pieces, with clicks and drags spread over frames
// as the window shells deliver them, and searches of the draw data for painted colours.

#include "plugins/velto/core/settings.h"
#include "plugins/velto/ui/editor_body.h"
#include "plugins/velto/ui/editor_state.h"
#include "tests/support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <optional>

namespace page_test {

// The bounding box of the vertices painted in exactly `color` inside `within`.
inline std::optional<ImRect> painted(const ImDrawData& data, ImU32 color,
                                     ImRect within = ImRect(-1e9f, -1e9f, 1e9f, 1e9f)) {
    ImRect box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    bool any = false;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) {
            if (v.col != color || !within.Contains(v.pos)) continue;
            box.Add(v.pos);
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return box;
}

// Frames of `body` inside the harness's full-window window; nothing runs before run().
struct Frames {
    test::ImGuiHarness harness;
    std::function<void()> body;
    const ImDrawData* last = nullptr;

    explicit Frames(std::function<void()> b, ImVec2 display = {1040.0f, 650.0f})
        : harness(display), body(std::move(b)) {}

    // Whether the body opens its own window; otherwise it runs in the harness's window, whose
    // content starts 8 px in.
    bool own_window = false;

    const ImDrawData& run(int count = 1) {
        for (int i = 0; i < count; ++i) last = own_window ? &harness.frame(body) : &harness.window_frame(body);
        return *last;
    }
    void move(ImVec2 p) {
        harness.move(p.x, p.y);
        run(1);
    }
    // Press and release over two frames at p, then one quiet frame.
    void click(ImVec2 p) {
        harness.move(p.x, p.y);
        harness.press();
        harness.release();
        run(3);
    }
    void double_click(ImVec2 p) {
        harness.move(p.x, p.y);
        for (int i = 0; i < 2; ++i) {
            harness.press();
            harness.release();
        }
        run(5);
    }
    // Press at `from`, move in `steps` frames to `to`, release there.
    void drag(ImVec2 from, ImVec2 to, int steps = 4) {
        harness.move(from.x, from.y);
        harness.press();
        run(1);
        for (int i = 1; i <= steps; ++i) {
            const float t = float(i) / float(steps);
            harness.move(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
            run(1);
        }
        harness.release();
        run(2);
    }
    void key(fw::GuiKey key) {
        harness.key_press(key);
        run(3);
    }
};

// The whole page on a Settings copy and an EditorState, as the editor's panel draws it: in a
// window without padding, so the page spans the display from (0, 0).
struct PageFrames : Frames {
    velto::Settings settings = velto::Settings::defaults();
    velto::EditorState state;
    explicit PageFrames(ImVec2 display = {1040.0f, 650.0f})
        : Frames([this] { page_window(); }, display) {
        own_window = true;
        run(1);
    }
    void page_window() {
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(harness.io().DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        ImGui::Begin("page", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNavInputs |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
        ImGui::PopStyleVar();
        velto::editor_body(settings, state);
        ImGui::End();
    }
};

}  // namespace page_test
