#pragma once
// Headless ImGui frames for tests: one themed context with a fixed display size and frame time,
// input through the same fw::GuiInput queue the window shells fill and the adapter's keyboard
// layer (Tab, Space and Enter, Escape), and no GL at all (the font atlas is built in memory and
// nothing is rendered). A failed IM_ASSERT is a test failure.

#include "framework/gui_input.h"
#include "framework/imgui/config.h"
#include "plugins/common/ui/theme.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <functional>

namespace test {

class ImGuiHarness {
public:
    static constexpr float kFrameSeconds = 1.0f / 60.0f;

    explicit ImGuiHarness(ImVec2 display = {1040.0f, 650.0f}, float scale = 1.0f) {
        fw::set_imgui_assert_handler(&fail_test);
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = display;
        io.DisplayFramebufferScale = ImVec2(scale, scale);
        io.DeltaTime = kFrameSeconds;
        fw::GuiInput::configure(io);
        ui::apply_theme(*context_);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        atlas_width_ = width;
        atlas_height_ = height;
    }
    ~ImGuiHarness() {
        ImGui::DestroyContext(context_);
        fw::set_imgui_assert_handler(nullptr);
    }
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    ImGuiContext& context() { return *context_; }
    // The context's io and style; they make the harness's context current.
    ImGuiIO& io() {
        ImGui::SetCurrentContext(context_);
        return ImGui::GetIO();
    }
    ImGuiStyle& style() {
        ImGui::SetCurrentContext(context_);
        return ImGui::GetStyle();
    }
    fw::GuiInput& input() { return input_; }
    // Whether the last frame's page wanted the keyboard, as the adapter tells the window shell.
    bool keyboard_wanted() const { return keyboard_wanted_; }
    int atlas_width() const { return atlas_width_; }
    int atlas_height() const { return atlas_height_; }

    // One bare frame: queued input, NewFrame, body, Render. The body opens its own windows.
    const ImDrawData& frame(const std::function<void()>& body) {
        ImGui::SetCurrentContext(context_);
        input_.apply(io());
        ImGui::NewFrame();
        keyboard_.begin_frame();
        body();
        keyboard_wanted_ = keyboard_.end_frame();
        ImGui::Render();
        return *ImGui::GetDrawData();
    }

    // One frame with the body inside a borderless window that fills the display, with ImGui's
    // keyboard navigation off as in the editor's panel.
    const ImDrawData& window_frame(const std::function<void()>& body) {
        return frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(io().DisplaySize);
            ImGui::Begin("test", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNavInputs |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
            body();
            ImGui::End();
        });
    }

    // Input helpers: each queues events; the next frame applies them (one transition per button
    // and key per frame, as the shells do).
    void move(float x, float y) { input_.pointer_move(x, y); }
    void press(int button = 0) { input_.button(button, true); }
    void release(int button = 0) { input_.button(button, false); }
    void shift(bool held) { input_.modifiers(held ? fw::gui_mods::kShift : 0); }
    void key_press(fw::GuiKey key) {
        input_.key(key, true);
        input_.key(key, false);
    }
    void tab(bool backwards = false) {
        if (backwards) shift(true);
        key_press(fw::GuiKey::Tab);
        if (backwards) shift(false);
    }

private:
    static void fail_test(const char* expr, const char* file, int line) {
        ADD_FAILURE_AT(file, line) << "IM_ASSERT(" << expr << ")";
    }

    ImGuiContext* context_ = nullptr;
    fw::GuiInput input_;
    fw::GuiKeyboard keyboard_;
    bool keyboard_wanted_ = false;
    int atlas_width_ = 0;
    int atlas_height_ = 0;
};

// Counts the vertices of the draw data with exactly this colour inside a rectangle.
inline int count_vertices(const ImDrawData& data, ImU32 color, ImVec2 min = {-1e9f, -1e9f},
                          ImVec2 max = {1e9f, 1e9f}) {
    int count = 0;
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        for (const ImDrawVert& v : list.VtxBuffer) {
            if (v.col == color && v.pos.x >= min.x && v.pos.x <= max.x && v.pos.y >= min.y &&
                v.pos.y <= max.y) {
                ++count;
            }
        }
    }
    return count;
}

}  // namespace test
