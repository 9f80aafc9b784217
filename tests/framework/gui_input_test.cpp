/*
 * Tests GuiInput, the queue that turns pointer, button, key, text, wheel, modifier and focus
 * events into ImGui input, and GuiKeyboard, which decides the Tab order and whether the page keeps
 * the keyboard. Frames owns one ImGui context whose font atlas is built, so NewFrame can run
 * without a renderer. Each frame() call lets GuiInput apply its pending events to the IO before
 * NewFrame, then runs a probe between NewFrame and Render. The tests queue events, run frames and
 * compare what ImGui reports frame by frame: transitions of one button or key are spread one per
 * frame, while unrelated changes land together.
 */
#include "framework/gui_input.h"

#include "framework/imgui/config.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One ImGui context with a built font atlas and no renderer: enough for frames.
class Frames {
public:
    Frames() {
        // Turns a failed ImGui check into a gtest failure reported at ImGui's own file and line.
        fw::set_imgui_assert_handler([](const char* expr, const char* file, int line) {
            ADD_FAILURE_AT(file, line) << "ImGui check failed: " << expr;
        });
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        // No ini or log file, so runs read no earlier settings and write nothing to disk.
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(400, 300);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // The atlas texture must be built before NewFrame; the pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        fw::GuiInput::configure(io);
    }
    ~Frames() { ImGui::DestroyContext(context_); }

    // Runs one frame and returns what the probe saw inside it.
    template <class F>
    auto frame(F&& probe) {
        ImGui::SetCurrentContext(context_);
        // apply runs before NewFrame, so the frame sees the events queued since the previous one.
        input.apply(ImGui::GetIO());
        ImGui::NewFrame();
        // The probe runs inside the frame, where per-frame queries such as IsMouseClicked give
        // that frame's answer.
        auto result = probe();
        ImGui::Render();
        return result;
    }
    void frame() {
        // A frame with no probe, used only to move ImGui's state forward, for example so that a
        // focus change or a held key takes effect.
        frame([] { return 0; });
    }

    fw::GuiInput input;

private:
    ImGuiContext* context_;
};

// Four transitions of one button queued at once come out one per frame: down, up, down, up. The
// second press lands two frames (2/60 s) after the first, inside ImGui's double-click time, so
// frame 3 reports a double click.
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
    // pending() counts queued events that have not been applied yet; the four transitions were
    // drained in four frames.
    EXPECT_EQ(f.input.pending(), 0u);
}

// Different buttons, different keys and wheel steps do not conflict, so all of them reach the
// first frame. The wheel deltas add up: 1 + 2 = 3 vertical and 0.5 + 0 = 0.5 horizontal.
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

// What ImGui sees of one key or button in each frame, with the pointer and the modifiers.
struct Seen {
    bool down;
    bool shift;
    float x;
    // The defaulted comparison lets EXPECT_EQ compare whole per-frame vectors.
    bool operator==(const Seen&) const = default;
};

// Each case queues events at once and lists what ImGui must see in each following frame; a
// modifier or pointer state queued before a transition must travel with it into its frame.
TEST(GuiInput, EveryTransitionIsSeenWithThePointerAndModifiersOfItsMoment) {
    using fw::GuiInput;
    const struct {
        const char* what;
        std::function<void(GuiInput&)> queue;
        bool key;  // else the primary button
        std::vector<Seen> frames;
    } cases[] = {
        {"shift+Up with Shift let go before the next frame (remote desktops, xdotool)",
         [](GuiInput& in) {
             // Shift is released before the key is, yet the press frame still sees Shift, because
             // the modifier change queued before the press applies with it.
             in.modifiers(fw::gui_mods::kShift);
             in.key(fw::GuiKey::Up, true);
             in.modifiers(0);
             in.key(fw::GuiKey::Up, false);
         },
         true, {{true, true, 0}, {false, false, 0}, {false, false, 0}}},
        {"shift+Tab as four events: press, press, release, release",
         [](GuiInput& in) {
             // Here Shift stays down through the release frame and drops only in the third frame.
             in.modifiers(fw::gui_mods::kShift);
             in.key(fw::GuiKey::Up, true);
             in.key(fw::GuiKey::Up, false);
             in.modifiers(0);
         },
         true, {{true, true, 0}, {false, true, 0}, {false, false, 0}}},
        {"Shift pressed just after the key: the key was pressed without it",
         [](GuiInput& in) {
             // The Shift change after the press is a later transition, so the press frame sees no
             // Shift and the next frame does.
             in.key(fw::GuiKey::Up, true);
             in.modifiers(fw::gui_mods::kShift);
         },
         true, {{true, false, 0}, {true, true, 0}}},
        {"a press where the pointer was, then a move at once (the resize grip)",
         [](GuiInput& in) {
             // The move before the press puts x at 20 in the press frame; the move after it waits
             // for the next frame, giving 40.
             in.pointer_move(20, 30);
             in.button(0, true);
             in.pointer_move(40, 50);
         },
         false, {{true, false, 20}, {true, false, 40}}},
        {"a click with Shift: moves and modifiers before each transition apply with it",
         [](GuiInput& in) {
             in.modifiers(fw::gui_mods::kShift);
             in.pointer_move(20, 30);
             in.button(0, true);
             in.pointer_move(40, 50);
             in.button(0, false);
             in.modifiers(0);
         },
         false, {{true, true, 20}, {false, true, 40}, {false, false, 40}}},
    };
    for (const auto& c : cases) {
        Frames f;
        c.queue(f.input);
        std::vector<Seen> seen;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            f.frame([&] {
                const ImGuiIO& io = ImGui::GetIO();
                // KeysDown is indexed directly by the GuiKey value.
                const bool down = c.key ? io.KeysDown[int(fw::GuiKey::Up)] : io.MouseDown[0];
                // ImGui marks an unknown pointer position with a huge negative value; it is
                // recorded as 0 so the key cases compare with x 0.
                seen.push_back({down, io.KeyShift, io.MousePos.x < -1e30f ? 0.0f : io.MousePos.x});
                return 0;
            });
        }
        EXPECT_EQ(seen, c.frames) << c.what;
        EXPECT_EQ(f.input.pending(), 0u) << c.what;
    }
}

// Host positions are framebuffer pixels, so at scale 2 the point (100, 60) becomes (50, 30); after
// pointer_leave ImGui has no valid position.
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

// A repeat (third argument true) keeps the key down with no release in between, and both
// characters reach the same frame; the release comes only in the next frame.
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

// Losing focus drops held keys and held modifiers, so Delete and Ctrl are up in the next frame
// although no release came.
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

// Out-of-range buttons and keys and a zero character are never queued. Successive moves merge into
// one entry, and button transitions stop at kCapacity queued entries.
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

// A page of three tab-stop buttons, a knob-like square that asks for the keyboard while focused,
// a button that is no tab stop and a value field, drawn through the keyboard layer as the adapter
// draws a frame. Names the focused widget and counts presses.
struct KeyboardPage {
    Frames f;
    fw::GuiKeyboard keyboard;
    // What end_frame returned for the newest frame: whether the page keeps the keyboard.
    bool wanted = false;
    std::vector<std::string> pressed;  // this frame's presses
    std::vector<std::string> all_pressed;
    ImRect plain_rect, field_rect;
    float value = 1.0f;

    std::string focused_name() const {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        for (const char* name : {"A", "B", "C", "knob", "plain", "##field"}) {
            // IDs are hashed within their window, so each name's ID is looked up through the page
            // window before it is compared with NavId.
            if (g.NavId != 0 && g.NavId == ImGui::FindWindowByName("page")->GetID(name)) return name;
        }
        // Empty when nothing has focus, and "?" for a focus outside the known names.
        return g.NavId == 0 ? "" : "?";
    }
    void frame() {
        pressed.clear();
        f.frame([&] {
            // begin_frame and end_frame bracket the page's widgets, as the adapter's frame does.
            keyboard.begin_frame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("page", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoNavInputs |
                             ImGuiWindowFlags_NoSavedSettings);
            // Items under ImGuiItemFlags_Inputable are the tab stops; plain is drawn after the pop
            // and so is none.
            ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true);
            for (const char* name : {"A", "B", "C"}) {
                if (ImGui::Button(name)) pressed.push_back(name);
            }
            if (ImGui::InvisibleButton("knob", ImVec2(40, 40))) pressed.push_back("knob");
            // Only the focused knob asks for the keyboard, which is why a focused knob sets wanted
            // and a focused button does not.
            if (ImGui::IsItemFocused()) ImGui::CaptureKeyboardFromApp(true);
            ImGui::PopItemFlag();
            if (ImGui::Button("plain")) pressed.push_back("plain");
            plain_rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            ImGui::DragFloat("##field", &value);
            field_rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            ImGui::End();
            wanted = keyboard.end_frame();
            return 0;
        });
        all_pressed.insert(all_pressed.end(), pressed.begin(), pressed.end());
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void key(fw::GuiKey k, uint8_t mods = 0) {
        if (mods) f.input.modifiers(mods);
        f.input.key(k, true);
        f.input.key(k, false);
        if (mods) f.input.modifiers(0);
        // Three frames let the press, the release and any modifier changes each take a frame
        // before the caller checks.
        frames(3);
    }
    void click(ImVec2 p) {
        f.input.pointer_move(p.x, p.y);
        f.input.button(0, true);
        f.input.button(0, false);
        frames(3);
    }
};

TEST(GuiKeyboard, TabAndShiftTabMoveThroughTheTabStopsInDrawingOrder) {
    KeyboardPage page;
    page.frames(2);
    // From nothing, Tab starts at the first tab stop and Shift+Tab at the last; both wrap. The
    // plain button is skipped; the value field is a tab stop of its own and starts typing.
    const struct {
        bool backwards;
        const char* focused;
    } steps[] = {{false, "A"}, {false, "B"}, {false, "C"}, {false, "knob"}, {false, "##field"},
                 {false, "A"}, {true, "##field"}, {true, "knob"}, {true, "C"}};
    for (const auto& step : steps) {
        page.key(fw::GuiKey::Tab, step.backwards ? fw::gui_mods::kShift : 0);
        EXPECT_EQ(page.focused_name(), step.focused) << (step.backwards ? "Shift+Tab" : "Tab");
        EXPECT_TRUE(page.wanted) << "Tab keeps the keyboard";
    }
    EXPECT_TRUE(page.all_pressed.empty()) << "moving the focus presses nothing";

    // Escape clears the focus and gives the keyboard back to the host.
    page.key(fw::GuiKey::Escape);
    EXPECT_EQ(page.focused_name(), "");
    EXPECT_FALSE(page.wanted);
    page.key(fw::GuiKey::Tab, fw::gui_mods::kShift);
    EXPECT_EQ(page.focused_name(), "##field");

    // From a focus that is no tab stop, Tab starts over at the first.
    page.key(fw::GuiKey::Escape);
    // A click can focus the plain button even though Tab skips it.
    page.click(page.plain_rect.GetCenter());
    ASSERT_EQ(page.focused_name(), "plain");
    page.key(fw::GuiKey::Tab);
    EXPECT_EQ(page.focused_name(), "A");
}

TEST(GuiKeyboard, SpaceOrEnterPressTheFocusedWidgetOnceAndArrowsMoveNothing) {
    KeyboardPage page;
    page.frames(2);
    page.key(fw::GuiKey::Space);
    page.key(fw::GuiKey::Enter);
    EXPECT_TRUE(page.all_pressed.empty()) << "nothing is focused";
    page.key(fw::GuiKey::Tab);
    page.key(fw::GuiKey::Tab);
    ASSERT_EQ(page.focused_name(), "B");
    for (const fw::GuiKey key : {fw::GuiKey::Space, fw::GuiKey::Enter, fw::GuiKey::KeypadEnter}) {
        page.all_pressed.clear();
        page.key(key);
        EXPECT_EQ(page.all_pressed, std::vector<std::string>{"B"}) << int(key);
    }
    // A held key presses once, as a held pointer button does.
    page.all_pressed.clear();
    // Space held for 60 frames presses B only once, and the release adds no second press.
    page.f.input.key(fw::GuiKey::Space, true);
    page.frames(60);
    page.f.input.key(fw::GuiKey::Space, false);
    page.frames(2);
    EXPECT_EQ(page.all_pressed, std::vector<std::string>{"B"});
    // The arrows leave the focus on B.
    for (const fw::GuiKey key : {fw::GuiKey::Left, fw::GuiKey::Right, fw::GuiKey::Up, fw::GuiKey::Down}) {
        page.key(key);
        EXPECT_EQ(page.focused_name(), "B");
    }
}

TEST(GuiKeyboard, ThePageWantsTheKeyboardOnlyWhileItUsesIt) {
    KeyboardPage page;
    page.frames(2);
    EXPECT_FALSE(page.wanted);
    // A click on a button focuses it but leaves the keyboard to the host.
    page.click(page.plain_rect.GetCenter());
    EXPECT_EQ(page.all_pressed, std::vector<std::string>{"plain"});
    EXPECT_FALSE(page.wanted);
    // A focused knob wants it, from a click as from Tab, until the focus leaves it.
    page.key(fw::GuiKey::Escape);
    for (int i = 0; i < 4; ++i) page.key(fw::GuiKey::Tab);
    ASSERT_EQ(page.focused_name(), "knob");
    page.key(fw::GuiKey::Escape);
    EXPECT_FALSE(page.wanted);
    // 20 pixels above the plain button falls inside the 40-pixel knob drawn just before it.
    page.click(ImVec2(page.plain_rect.Min.x + 5, page.plain_rect.Min.y - 20));  // on the knob
    ASSERT_EQ(page.focused_name(), "knob");
    EXPECT_TRUE(page.wanted) << "a clicked knob takes the arrows";
    page.click(page.plain_rect.GetCenter());
    EXPECT_FALSE(page.wanted) << "a click elsewhere moves the focus off the knob";
    page.click(ImVec2(page.plain_rect.Max.x + 100, page.plain_rect.Max.y + 100));  // empty space
    EXPECT_EQ(page.focused_name(), "");

    // A text entry wants it while it lasts; Enter ends it, the focus and the keyboard's use.
    page.f.input.pointer_move(page.field_rect.GetCenter().x, page.field_rect.GetCenter().y);
    // Two clicks queued with no frame between them form a double click, which starts text entry in
    // the DragFloat.
    for (int i = 0; i < 2; ++i) {
        page.f.input.button(0, true);
        page.f.input.button(0, false);
    }
    page.frames(5);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    EXPECT_TRUE(page.wanted);
    page.key(fw::GuiKey::Enter);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    EXPECT_EQ(page.focused_name(), "");
    EXPECT_FALSE(page.wanted);

    // Tabbed into, the field types at once; Tab leaves the entry for the next tab stop and keeps
    // the keyboard, Escape ends the entry and hands the keyboard back.
    page.key(fw::GuiKey::Tab, fw::gui_mods::kShift);
    ASSERT_EQ(page.focused_name(), "##field");
    EXPECT_TRUE(ImGui::GetIO().WantTextInput);
    page.key(fw::GuiKey::Tab);
    EXPECT_EQ(page.focused_name(), "A");
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    EXPECT_TRUE(page.wanted);
    page.key(fw::GuiKey::Tab, fw::gui_mods::kShift);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    page.key(fw::GuiKey::Escape);
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
    EXPECT_EQ(page.focused_name(), "");
    EXPECT_FALSE(page.wanted);
}

}  // namespace
