// The ImGui adapter with a window shell that draws nothing: window lifetime, the once-per-window
// setup, the state that outlives windows, requested sizes and the host's current ImGui context.
#include "framework/imgui_editor.h"

#include "framework/imgui/config.h"
#include "framework/shell.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Shared between the test and every FakeShell the editor makes, so its counts run across closes
// and reopenings.
struct ShellLog {
    int created = 0;
    int destroyed = 0;
    int renderer_inits = 0;
    int renderer_shutdowns = 0;
    int frames_rendered = 0;
    int frames_unchanged = 0;
    std::vector<fw::WindowSize> created_sizes;
    std::vector<fw::WindowSize> resizes;
    std::vector<bool> visibility;
    ImVec2 display_size_rendered;  // io.DisplaySize of the last frame drawn
    bool exposed = false;          // the window system lost the picture
    // The window's size as the window system has it (none: it cannot tell), and how many frames
    // it keeps the old size after a resize (-1: for ever).
    std::optional<fw::WindowSize> surface_size;
    int surface_lag = 0;
    // Every frame drawn: S whole and swapped, W whole, P in parts.
    std::string plans;
    std::function<void()> frame;  // of the newest window
    fw::GuiInput* input = nullptr;  // of the newest window
    std::vector<bool> keyboard_wanted;  // after every frame
    // When set, the shell factory returns nullptr, as a shell that cannot open.
    bool fail = false;
};

// A window shell without a window system. It records each call in ShellLog and passes the editor's
// frame callback and input back through it. Its surface takes a requested size only after
// surface_lag queries.
class FakeShell : public fw::WindowShell {
public:
    FakeShell(ShellLog& log, const fw::ShellRequest& request) : log_(log) {
        ++log_.created;
        log_.created_sizes.push_back(request.physical);
        // A new surface starts at the requested physical size, so the first frame can already fill
        // it.
        log_.surface_size = request.physical;
        // The test drives frames by calling log.frame() with this callback.
        log_.frame = request.frame;
        log_.input = request.input;
    }
    ~FakeShell() override { ++log_.destroyed; }
    void make_current() override {}
    void restore_current() override {}
    void init_renderer() override {
        ++log_.renderer_inits;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Builds the font atlas so that ImGui frames can run without a real renderer.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    fw::FramePlanner::Drawn render(const fw::FramePlan& plan) override {
        // Only frames with valid draw data count as rendered.
        if (plan.data != nullptr && plan.data->Valid) ++log_.frames_rendered;
        using Draw = fw::FramePlan::Draw;
        // One letter per drawn frame: P for a frame drawn in parts, S for whole and swapped, W for
        // whole without a swap.
        log_.plans += plan.draw == Draw::Parts ? 'P' : plan.swap ? 'S' : 'W';
        // A frame with nothing new goes to frame_unchanged and never reaches render.
        EXPECT_NE(plan.draw, Draw::Same);
        // Each damaged rectangle comes with its own draw pass.
        EXPECT_EQ(plan.rects.size(), plan.passes.size());
        log_.display_size_rendered = ImGui::GetIO().DisplaySize;
        // The framebuffer has the size the window system gives the window.
        const bool filled = !log_.surface_size ||
                            (int(log_.surface_size->width) == plan.width &&
                             int(log_.surface_size->height) == plan.height);
        // The second value says whether the frame filled the surface; the tests below expect
        // whole, swapped frames until it is true.
        return {true, filled};
    }
    void frame_unchanged() override { ++log_.frames_unchanged; }
    void shutdown_renderer() override { ++log_.renderer_shutdowns; }
    void resize(fw::WindowSize physical) override {
        log_.resizes.push_back(physical);
        resized_ = physical;
        // The new size reaches the surface after lag calls to surface(); -1 keeps the old size for
        // ever.
        lag_ = log_.surface_lag;
    }
    void want_keyboard(bool wanted) override { log_.keyboard_wanted.push_back(wanted); }
    void set_visible(bool visible) override { log_.visibility.push_back(visible); }
    fw::SurfaceState surface() override {
        // lag_ counts down on each query, and the query that finds it at 0 applies the pending
        // size. With lag 3 the fourth query applies it, which gives the SSSS step below; with -1
        // the check never passes.
        if (resized_ && lag_ >= 0 && lag_-- == 0) log_.surface_size = *std::exchange(resized_, {});
        // exposed is reported once and then cleared, like a single expose event.
        return {true, std::exchange(log_.exposed, false), log_.surface_size};
    }
    bool alive() const override { return true; }

private:
    ShellLog& log_;
    std::optional<fw::WindowSize> resized_;
    int lag_ = 0;
};

// A host whose request_resize answers as told and records what it was asked.
struct FakeHost {
    clap_host_t host{};
    clap_host_gui_t gui{};
    bool agree = true;
    std::vector<std::pair<uint32_t, uint32_t>> requests;
    // What get_size would report while the host is being asked.
    std::function<void()> during_request;

    FakeHost() {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        // Only the GUI extension is offered; any other id gets nullptr.
        host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            auto* self = static_cast<FakeHost*>(h->host_data);
            return std::strcmp(id, CLAP_EXT_GUI) == 0 ? &self->gui : nullptr;
        };
        gui.request_resize = [](const clap_host_t* h, uint32_t width, uint32_t height) {
            auto* self = static_cast<FakeHost*>(h->host_data);
            self->requests.emplace_back(width, height);
            // Runs inside request_resize, so a test can read the editor's state while the host is
            // being asked, or act as a host that sets the size at once.
            if (self->during_request) self->during_request();
            return self->agree;
        };
    }
};

// Lives in the Fixture rather than in an ImGui context, so its counts survive closing and
// reopening windows.
struct TestState {
    int setups = 0;
    int frames = 0;
    std::vector<ImGuiContext*> setup_contexts;
    float scale_at_setup = 0.0f;
    std::string text = "page";  // what every frame draws
};

struct Fixture {
    Fixture() {
        fw::set_imgui_assert_handler([](const char* expr, const char* file, int line) {
            ADD_FAILURE_AT(file, line) << "ImGui check failed: " << expr;
        });
        context.set_host(&host.host, &host.gui);
        fw::ImGuiEditorCallbacks callbacks;
        // Setup must run with the new context current, with the framebuffer scale already set and
        // with no ini or log file.
        callbacks.setup = [this](ImGuiContext& imgui) {
            ++state.setups;
            state.setup_contexts.push_back(&imgui);
            EXPECT_EQ(ImGui::GetCurrentContext(), &imgui);
            state.scale_at_setup = ImGui::GetIO().DisplayFramebufferScale.x;
            EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
            EXPECT_EQ(ImGui::GetIO().LogFilename, nullptr);
        };
        // Each frame must run in the context that the latest setup received; the Inputable flag
        // makes the button a tab stop.
        callbacks.update = [this](ImGuiContext& imgui, fw::ParamSetter&) {
            ++state.frames;
            EXPECT_EQ(ImGui::GetCurrentContext(), &imgui);
            EXPECT_EQ(&imgui, state.setup_contexts.back());
            ImGui::Begin("page");
            ImGui::TextUnformatted(state.text.c_str());
            ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true);
            ImGui::Button("a button");
            ImGui::PopItemFlag();
            ImGui::End();
        };
        // Shells come from this factory; while log.fail is set it returns nullptr, as when no
        // window can be made.
        editor = fw::create_imgui_editor(window, std::move(callbacks),
                                         [this](const fw::ShellRequest& request)
                                             -> std::unique_ptr<fw::WindowShell> {
                                             if (log.fail) return nullptr;
                                             return std::make_unique<FakeShell>(log, request);
                                         });
    }

    // Returns false while a window is open or when the factory gives no shell.
    bool open() { return editor->open({fw::WindowApi::X11, 42}, context); }

    ShellLog log;
    TestState state;
    FakeHost host;
    fw::ParamTable table;
    fw::GestureQueue gestures;
    // Members are declared in dependency order: setter is built from table and gestures, and
    // context from setter.
    fw::ParamSetter setter{table, gestures};
    fw::GuiContext context{setter};
    std::shared_ptr<fw::EditorWindowState> window =
        std::make_shared<fw::EditorWindowState>(fw::WindowSize{960, 610});
    // Declared last so that it is destroyed first, while the log, state and host its callbacks use
    // still exist.
    std::unique_ptr<fw::Editor> editor;
};

// Scale 1.5 turns the logical 960 x 610 into a 1440 x 915 window, and setup already sees that
// scale.
TEST(ImGuiEditor, EveryWindowGetsAFreshContextSetUpBeforeItsFirstFrame) {
    Fixture f;
    f.context.set_scale(1.5);
    ASSERT_TRUE(f.open());
    EXPECT_TRUE(f.window->is_open());
    EXPECT_FALSE(f.open()) << "a second open while one window is open";
    EXPECT_EQ(f.log.created, 1);
    EXPECT_EQ(f.log.created_sizes.back(), (fw::WindowSize{1440, 915}));
    EXPECT_FLOAT_EQ(f.state.scale_at_setup, 1.5f);
    for (int i = 0; i < 3; ++i) {
        f.state.text = "frame " + std::to_string(i);
        f.log.frame();
    }
    EXPECT_EQ(f.state.frames, 3);
    EXPECT_EQ(f.log.frames_rendered, 3);
    f.editor->close();
    EXPECT_FALSE(f.window->is_open());
    EXPECT_EQ(f.log.renderer_shutdowns, 1);
    EXPECT_EQ(f.log.destroyed, 1);

    ASSERT_TRUE(f.open());
    f.log.frame();
    EXPECT_EQ(f.state.setups, 2);
    // Frames counts 3 from the first window plus 1 from the second, since the counts live outside
    // any window.
    EXPECT_EQ(f.state.frames, 4) << "the editor state outlives its windows";
    f.editor->close();
    f.editor->close();  // a second close is harmless
    EXPECT_EQ(f.log.destroyed, 2);
}

// A failed open must leave nothing half-made, so a later open still succeeds.
TEST(ImGuiEditor, AShellThatCannotOpenLeavesTheEditorClosed) {
    Fixture f;
    f.log.fail = true;
    EXPECT_FALSE(f.open());
    EXPECT_FALSE(f.window->is_open());
    EXPECT_EQ(f.state.setups, 0);
    f.log.fail = false;
    EXPECT_TRUE(f.open());
}

// Open, frame and close each restore whatever context was current before the call.
TEST(ImGuiEditor, TheCallersImGuiContextIsPutBack) {
    Fixture f;
    ImGuiContext* other = ImGui::CreateContext();
    ImGui::SetCurrentContext(other);
    ASSERT_TRUE(f.open());
    EXPECT_EQ(ImGui::GetCurrentContext(), other);
    f.log.frame();
    EXPECT_EQ(ImGui::GetCurrentContext(), other);
    f.editor->close();
    EXPECT_EQ(ImGui::GetCurrentContext(), other);
    ImGui::DestroyContext(other);
}

// Closing a stops only a's frames, so b still draws its fifth frame in its own context.
TEST(ImGuiEditor, TwoEditorsKeepTheirOwnContexts) {
    Fixture a, b;
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    for (int i = 0; i < 4; ++i) {
        a.log.frame();
        b.log.frame();
    }
    EXPECT_NE(a.state.setup_contexts.back(), b.state.setup_contexts.back());
    a.editor->close();
    b.log.frame();
    EXPECT_EQ(a.state.frames, 4);
    EXPECT_EQ(b.state.frames, 5);
}

// At scale 2 the logical 1000 x 700 is asked of the host as 2000 x 1400 device pixels. The record
// already holds the new size while the host is asked; a refusal restores 960 x 610 and resizes
// nothing.
TEST(ImGuiEditor, RequestedSizeIsCarriedOutAtTheNextFrameWhenTheHostAgrees) {
    struct Case {
        const char* name;
        bool agree;
        fw::WindowSize expected_size;
        size_t resizes;
    };
    const Case cases[] = {
        {"host agrees", true, {1000, 700}, 1},
        {"host refuses", false, {960, 610}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.context.set_scale(2.0);
        f.host.agree = c.agree;
        fw::WindowSize seen_during_request{};
        f.host.during_request = [&] { seen_during_request = f.window->size(); };
        ASSERT_TRUE(f.open());
        f.window->set_requested_size(fw::WindowSize{1000, 700});
        EXPECT_TRUE(f.host.requests.empty()) << "nothing happens before the next frame";
        f.log.frame();
        ASSERT_EQ(f.host.requests.size(), 1u);
        EXPECT_EQ(f.host.requests[0], (std::pair<uint32_t, uint32_t>{2000, 1400}));
        EXPECT_EQ(seen_during_request, (fw::WindowSize{1000, 700}));
        EXPECT_EQ(f.window->size(), c.expected_size);
        EXPECT_EQ(f.log.resizes.size(), c.resizes);
        if (c.resizes) {
            EXPECT_EQ(f.log.resizes[0], (fw::WindowSize{2000, 1400}));
        }
        EXPECT_FALSE(f.window->requested_size()) << "a request is taken once";
        f.log.frame();
        EXPECT_EQ(f.host.requests.size(), 1u);
        // The same size again asks nothing.
        f.window->set_requested_size(f.window->size());
        f.log.frame();
        EXPECT_EQ(f.host.requests.size(), 1u);
    }
}

// One value per frame: false before Tab, true for the three frames after it, then false from the
// frame that applies Escape.
TEST(ImGuiEditor, AfterEveryFrameTheShellLearnsWhetherThePageWantsTheKeyboard) {
    Fixture f;
    ASSERT_TRUE(f.open());
    auto press = [&](fw::GuiKey key) {
        f.log.input->key(key, true);
        f.log.input->key(key, false);
    };
    f.log.frame();
    press(fw::GuiKey::Tab);  // focuses the button and keeps the keyboard
    for (int i = 0; i < 3; ++i) f.log.frame();
    press(fw::GuiKey::Escape);
    for (int i = 0; i < 3; ++i) f.log.frame();
    EXPECT_EQ(f.log.keyboard_wanted, (std::vector<bool>{false, true, true, true, false, false, false}));
}

// Counts what each change makes the editor draw, letter by letter, until two frames in a row draw
// nothing.
TEST(ImGuiEditor, AFrameIsDrawnOnlyWhereItWouldShowSomethingElse) {
    Fixture f;
    EXPECT_FALSE(f.editor->set_visible(false)) << "no window to hide";
    // Runs frames until two in a row draw nothing; what was drawn.
    auto drawn_until_quiet = [&] {
        const size_t from = f.log.plans.size();
        for (int quiet = 0, i = 0; quiet < 2 && i < 100; ++i) {
            const size_t before = f.log.plans.size();
            f.log.frame();
            // quiet counts consecutive frames that add no letter; i caps a run at 100 frames.
            quiet = f.log.plans.size() == before ? quiet + 1 : 0;
        }
        return f.log.plans.substr(from);
    };
    ASSERT_TRUE(f.open());
    // A new window is drawn whole and swapped until a frame fills the surface; ImGui sizes the
    // page's own window over its first frames.
    EXPECT_EQ(drawn_until_quiet(), "SPP");
    struct Step {
        const char* name;
        std::function<void()> before;
        const char* drawn;  // until quiet
    };
    // lag sets how many surface queries pass before the surface takes the new size.
    const auto resize = [&](uint32_t width, int lag) {
        f.log.surface_lag = lag;
        f.window->set_requested_size(fw::WindowSize{width, 700});
    };
    const Step steps[] = {
        {"the same page", [] {}, ""},
        {"another text", [&] { f.state.text = "changed"; }, "P"},
        {"that text again", [] {}, ""},
        {"the window system lost the picture", [&] { f.log.exposed = true; }, "W"},
        {"hidden", [&] { EXPECT_TRUE(f.editor->set_visible(false)); }, ""},
        {"hidden, another text", [&] { f.state.text = "while hidden"; }, ""},
        {"shown again", [&] { EXPECT_TRUE(f.editor->set_visible(true)); }, "W"},
        {"shown while shown", [&] { EXPECT_TRUE(f.editor->set_visible(true)); }, ""},
        {"a resize granted", [&] { resize(1000, 0); }, "S"},
        {"a surface that takes three frames for its size", [&] { resize(1010, 3); }, "SSSS"},
        {"a size unknown", [&] {
             f.log.surface_size.reset();
             resize(1020, 0);
         }, "S"},
        // Drawn whole and swapped for a quarter of a second, then as usual.
        {"a surface that never takes its size", [&] {
             f.log.surface_size = fw::WindowSize{1, 1};
             resize(1030, -1);
         }, "SSSSSSSSSSSSSSSS"},
        {"then another text", [&] { f.state.text = "at last"; }, "P"},
        {"reopened", [&] {
             f.editor->close();
             ASSERT_TRUE(f.open());
         }, "SPP"},
    };
    // Every step must end with exactly two unchanged frames, as drawn_until_quiet stops at the
    // second quiet frame in a row.
    for (const Step& step : steps) {
        step.before();
        const int unchanged = f.log.frames_unchanged;
        const std::string drawn = drawn_until_quiet();
        EXPECT_EQ(drawn, step.drawn) << step.name;
        EXPECT_EQ(f.log.frames_unchanged - unchanged, 2) << step.name;
    }
    // Showing an already shown window does not reach the shell, so it sees one hide and one show.
    EXPECT_EQ(f.log.visibility, (std::vector<bool>{false, true}));
}

// request_recorded_size asks the host at once, but the shell is resized only in the next frame,
// once the host agreed or set the size through take_recorded_size. The record keeps the loaded
// size even after a refusal.
TEST(ImGuiEditor, ALoadedSizeIsTakenInTheNextFrameWhenTheHostAgrees) {
    struct Case {
        const char* name;
        fw::WindowSize loaded;
        bool agree;
        // The host sets the size itself, while asked or later.
        bool set_size_during_request, set_size_later;
        size_t requests;
        std::vector<fw::WindowSize> resizes;
    };
    const Case cases[] = {
        {"host agrees", {1200, 700}, true, false, false, 1, {{2400, 1400}}},
        {"host sets the size while asked", {1200, 700}, true, true, false, 1, {{2400, 1400}}},
        {"host refuses", {1200, 700}, false, false, false, 1, {}},
        {"host refuses, then sets the size", {1200, 700}, false, false, true, 1, {{2400, 1400}}},
        {"the size the window has", {960, 610}, true, false, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.context.set_scale(2.0);
        f.host.agree = c.agree;
        if (c.set_size_during_request) f.host.during_request = [&] { f.editor->take_recorded_size(); };
        ASSERT_TRUE(f.open());
        f.log.frame();
        f.window->set_size(c.loaded);
        f.editor->request_recorded_size();
        EXPECT_EQ(f.host.requests.size(), c.requests);
        if (c.requests > 0) {
            EXPECT_EQ(f.host.requests[0],
                      (std::pair<uint32_t, uint32_t>{c.loaded.width * 2, c.loaded.height * 2}));
        }
        EXPECT_TRUE(f.log.resizes.empty()) << "nothing happens before the next frame";
        if (c.set_size_later) f.editor->take_recorded_size();
        f.log.frame();
        EXPECT_EQ(f.log.resizes, c.resizes);
        const fw::WindowSize shown = c.resizes.empty() ? fw::WindowSize{960, 610} : c.loaded;
        EXPECT_EQ(f.log.display_size_rendered.x, float(shown.width)) << "the page takes the size";
        EXPECT_EQ(f.log.display_size_rendered.y, float(shown.height));
        EXPECT_EQ(f.window->size(), c.loaded) << "the record keeps the loaded size";
        // Asking again for the same size asks nothing more.
        f.editor->request_recorded_size();
        f.log.frame();
        // A refused size that was never taken is asked for again; an agreed or taken one is not.
        EXPECT_EQ(f.host.requests.size(), c.requests + (c.agree || c.set_size_later ? 0 : 1));
    }
}

// With minimum 960 x 630 and sides of at most 8192, each side is clamped on its own: 100000 x 610
// becomes 8192 x 630. The constructor, set_size and set_requested_size all keep the same bounds.
TEST(EditorWindowState, EverySizeIsKeptBetweenTheMinimumAndTheLargestWindow) {
    const fw::EditorWindowState window({1040, 650}, {960, 630});
    const struct {
        fw::WindowSize size, kept;
    } cases[] = {
        {{1040, 650}, {1040, 650}},
        {{0, 0}, {960, 630}},
        {{800, 500}, {960, 630}},
        {{40000, 30000}, {8192, 8192}},
        {{32767, 32767}, {8192, 8192}},
        {{4294967295u, 4294967295u}, {8192, 8192}},
        {{100000, 610}, {8192, 630}},
        {{8192, 8193}, {8192, 8192}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(window.bounded(c.size), c.kept) << c.size.width << " x " << c.size.height;
        fw::EditorWindowState stored({1040, 650}, {960, 630});
        stored.set_size(c.size);
        EXPECT_EQ(stored.size(), c.kept);
        stored.set_requested_size(c.size);
        EXPECT_EQ(stored.requested_size(), c.kept);
        EXPECT_EQ(fw::EditorWindowState(c.size, {960, 630}).size(), c.kept);
    }
}

// NaN, the infinities, zero, negative scales and very small scales never fit.
TEST(EditorWindowState, AScaleMustLeaveTheSmallestWindowBetweenOnePixelAndTheLargest) {
    const fw::WindowSize minimum{960, 630};
    const struct {
        double scale;
        bool fits;
    } scales[] = {
        {1.0, true},   {0.5, true},    {2.5, true},
        {17.0, true},  // 16320 device pixels wide
        {17.1, false}, {100.0, false}, {0.0, false},
        {-1.0, false}, {1e-300, false}, {std::nan(""), false},
        {std::numeric_limits<double>::infinity(), false},
        {-std::numeric_limits<double>::infinity(), false},
    };
    for (const auto& c : scales) EXPECT_EQ(fw::scale_fits(minimum, c.scale), c.fits) << c.scale;

    // At a large scale the window gives up logical pixels, never below the minimum.
    const struct {
        fw::WindowSize recorded;
        double scale;
        fw::WindowSize at_scale;
    } sizes[] = {
        {{8192, 8192}, 1.0, {8192, 8192}},
        {{8192, 8192}, 2.0, {8192, 8192}},
        {{8192, 8192}, 3.0, {5461, 5461}},
        {{1040, 650}, 16.0, {1024, 650}},
        {{1040, 650}, 17.0, {963, 650}},
        {{1040, 650}, 1.5, {1040, 650}},
    };
    // Worked examples: at scale 3 the recorded 8192 drops to 5461 (16383 device pixels); at 17 the
    // width 1040 drops to 963, which gives 16371 device pixels, while the height 650 is kept.
    for (const auto& c : sizes) {
        const fw::EditorWindowState window(c.recorded, minimum);
        const fw::WindowSize logical = fw::window_size_at(window, c.scale);
        EXPECT_EQ(logical, c.at_scale) << c.scale;
        const fw::WindowSize device = fw::scaled_size(logical, c.scale);
        EXPECT_LE(device.width, fw::kMaxDeviceWindowSide) << c.scale;
        EXPECT_LE(device.height, fw::kMaxDeviceWindowSide) << c.scale;
    }
}

TEST(ImGuiEditor, ManyOpenCloseCyclesReleaseEveryWindow) {
    Fixture f;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(f.open());
        f.log.frame();
        f.editor->close();
    }
    EXPECT_EQ(f.log.created, 100);
    EXPECT_EQ(f.log.destroyed, 100);
    EXPECT_EQ(f.log.renderer_shutdowns, 100);
    EXPECT_EQ(f.state.setups, 100);
    // After the last close no ImGui context is left current.
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
}

TEST(ImGuiEditor, TheStateBoundFormRunsTheCallbacksWithTheState) {
    // The platform shell is not used here: the editor is only created and destroyed.
    int destroyed = 0;
    struct Counted {
        int* destroyed;
        ~Counted() {
            if (destroyed) ++*destroyed;
        }
        Counted(int* d) : destroyed(d) {}
        // The move clears the source's pointer, so temporaries moved into the editor are not
        // counted; only the editor's own copy counts when it is destroyed.
        Counted(Counted&& other) noexcept : destroyed(other.destroyed) { other.destroyed = nullptr; }
    };
    {
        auto editor = fw::create_imgui_editor<Counted>(
            std::make_shared<fw::EditorWindowState>(fw::WindowSize{960, 610}), Counted(&destroyed),
            [](ImGuiContext&, Counted&) {}, [](ImGuiContext&, fw::ParamSetter&, Counted&) {});
        EXPECT_EQ(editor->window_state()->size(), (fw::WindowSize{960, 610}));
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1) << "the state goes with the editor";
}

}  // namespace
