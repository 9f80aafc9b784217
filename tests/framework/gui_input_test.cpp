#include "framework/gui_input.h"

#include "framework/imgui/config.h"

#include "imgui.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// One ImGui context with a built font atlas and no renderer: enough for frames.
class Frames {
public:
    Frames() {
        fw::set_imgui_assert_handler([](const char* expr, const char* file, int line) {
            ADD_FAILURE_AT(file, line) << "ImGui check failed: " << expr;
        });
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(400, 300);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        fw::GuiInput::configure(io);
    }
    ~Frames() { ImGui::DestroyContext(context_); }

    // Runs one frame and returns what the probe saw inside it.
    template <class F>
    auto frame(F&& probe) {
        ImGui::SetCurrentContext(context_);
        input.apply(ImGui::GetIO());
        ImGui::NewFrame();
        auto result = probe();
        ImGui::Render();
        return result;
    }
    void frame() {
        frame([] { return 0; });
    }

    fw::GuiInput input;

private:
    ImGuiContext* context_;
};

TEST(GuiInput, ButtonTransitionsSpreadOverFrames) {
    Frames f;
    f.input.pointer_move(10, 10);
    f.input.button(0, true);
    f.input.button(0, false);
    f.input.button(0, true);
    f.input.button(0, false);
    std::vector<bool> clicked, released, down, double_clicked;
    for (int i = 0; i < 5; ++i) {
        f.frame([&] {
            clicked.push_back(ImGui::IsMouseClicked(0));
            released.push_back(ImGui::IsMouseReleased(0));
            down.push_back(ImGui::IsMouseDown(0));
            double_clicked.push_back(ImGui::IsMouseDoubleClicked(0));
            return 0;
        });
    }
    EXPECT_EQ(down, (std::vector<bool>{true, false, true, false, false}));
    EXPECT_EQ(clicked, (std::vector<bool>{true, false, true, false, false}));
    EXPECT_EQ(released, (std::vector<bool>{false, true, false, true, false}));
    EXPECT_EQ(double_clicked, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(f.input.pending(), 0u);
}

TEST(GuiInput, DifferentButtonsAndKeysChangeInOneFrame) {
    Frames f;
    f.input.button(0, true);
    f.input.button(1, true);
    f.input.key(fw::GuiKey::Left, true);
    f.input.key(fw::GuiKey::Up, true);
    f.input.wheel(0.5f, 1.0f);
    f.input.wheel(0.0f, 2.0f);
    f.frame([&] {
        EXPECT_TRUE(ImGui::IsMouseDown(0));
        EXPECT_TRUE(ImGui::IsMouseDown(1));
        EXPECT_TRUE(ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow)));
        EXPECT_TRUE(ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow)));
        EXPECT_FLOAT_EQ(ImGui::GetIO().MouseWheel, 3.0f);
        EXPECT_FLOAT_EQ(ImGui::GetIO().MouseWheelH, 0.5f);
        return 0;
    });
    EXPECT_EQ(f.input.pending(), 0u);
}

TEST(GuiInput, ModifiersAndMovesKeepTheirPlaceInTheQueue) {
    Frames f;
    f.input.modifiers(fw::gui_mods::kShift);
    f.input.pointer_move(20, 30);
    f.input.button(0, true);
    f.input.pointer_move(40, 50);
    f.input.button(0, false);
    f.input.modifiers(0);
    f.frame([&] {
        const ImGuiIO& io = ImGui::GetIO();
        EXPECT_TRUE(io.KeyShift);  // the press happened with Shift held
        EXPECT_TRUE(io.MouseDown[0]);
        EXPECT_FLOAT_EQ(io.MousePos.x, 40.0f);  // moves before the release still apply
        return 0;
    });
    f.frame([&] {
        const ImGuiIO& io = ImGui::GetIO();
        EXPECT_FALSE(io.KeyShift);
        EXPECT_FALSE(io.MouseDown[0]);
        return 0;
    });
}

TEST(GuiInput, PositionsAreDividedByTheFramebufferScale) {
    Frames f;
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(2.0f, 2.0f);
    f.input.pointer_move(100, 60);
    f.frame([&] {
        EXPECT_FLOAT_EQ(ImGui::GetIO().MousePos.x, 50.0f);
        EXPECT_FLOAT_EQ(ImGui::GetIO().MousePos.y, 30.0f);
        return 0;
    });
    f.input.pointer_leave();
    f.frame([&] {
        EXPECT_FALSE(ImGui::IsMousePosValid());
        return 0;
    });
}

TEST(GuiInput, AutoRepeatKeepsTheKeyHeldAndTypesItsCharacters) {
    Frames f;
    const int left = int(fw::GuiKey::Left);
    f.input.key(fw::GuiKey::Left, true);
    f.input.text('a');
    f.input.key(fw::GuiKey::Left, true, true);
    f.input.text('a');
    f.input.key(fw::GuiKey::Left, false);
    f.frame([&] {
        EXPECT_TRUE(ImGui::GetIO().KeysDown[left]);
        EXPECT_EQ(ImGui::GetIO().InputQueueCharacters.Size, 2);
        return 0;
    });
    f.frame([&] {
        EXPECT_FALSE(ImGui::GetIO().KeysDown[left]);
        return 0;
    });
}

TEST(GuiInput, LosingFocusReleasesHeldKeys) {
    Frames f;
    f.input.modifiers(fw::gui_mods::kCtrl);
    f.input.key(fw::GuiKey::Delete, true);
    f.frame();
    f.input.focus(false);
    f.frame([&] {
        EXPECT_FALSE(ImGui::GetIO().KeysDown[int(fw::GuiKey::Delete)]);
        EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
        return 0;
    });
}

TEST(GuiInput, BadEventsAndFloodsAreDropped) {
    fw::GuiInput input;
    input.button(-1, true);
    input.button(fw::kGuiButtonCount, true);
    input.key(fw::GuiKey::Count, true);
    input.text(0);
    EXPECT_EQ(input.pending(), 0u);
    for (int i = 0; i < 10; ++i) input.pointer_move(float(i), 0);
    EXPECT_EQ(input.pending(), 1u);
    for (size_t i = 0; i < 2 * fw::GuiInput::kCapacity; ++i) input.button(0, i % 2 == 0);
    EXPECT_EQ(input.pending(), fw::GuiInput::kCapacity);
}

}  // namespace
