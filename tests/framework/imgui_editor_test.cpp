// The ImGui adapter with a window shell that draws nothing: window lifetime, the once-per-window
// setup, the state that outlives windows, requested sizes and the host's current ImGui context.
#include "framework/imgui_editor.h"

#include "framework/imgui/config.h"
#include "framework/shell.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct ShellLog {
    int created = 0;
    int destroyed = 0;
    int renderer_inits = 0;
    int renderer_shutdowns = 0;
    int frames_rendered = 0;
    std::vector<fw::WindowSize> created_sizes;
    std::vector<fw::WindowSize> resizes;
    std::function<void()> frame;  // of the newest window
    fw::GuiInput* input = nullptr;  // of the newest window
    std::vector<bool> keyboard_wanted;  // after every frame
    bool fail = false;
};

class FakeShell : public fw::WindowShell {
public:
    FakeShell(ShellLog& log, const fw::ShellRequest& request) : log_(log) {
        ++log_.created;
        log_.created_sizes.push_back(request.physical);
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
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    void render(ImDrawData* data) override {
        if (data != nullptr && data->Valid) ++log_.frames_rendered;
    }
    void shutdown_renderer() override { ++log_.renderer_shutdowns; }
    void resize(fw::WindowSize physical) override { log_.resizes.push_back(physical); }
    void want_keyboard(bool wanted) override { log_.keyboard_wanted.push_back(wanted); }
    bool alive() const override { return true; }

private:
    ShellLog& log_;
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
        host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            auto* self = static_cast<FakeHost*>(h->host_data);
            return std::strcmp(id, CLAP_EXT_GUI) == 0 ? &self->gui : nullptr;
        };
        gui.request_resize = [](const clap_host_t* h, uint32_t width, uint32_t height) {
            auto* self = static_cast<FakeHost*>(h->host_data);
            self->requests.emplace_back(width, height);
            if (self->during_request) self->during_request();
            return self->agree;
        };
    }
};

struct TestState {
    int setups = 0;
    int frames = 0;
    std::vector<ImGuiContext*> setup_contexts;
    float scale_at_setup = 0.0f;
};

struct Fixture {
    Fixture() {
        fw::set_imgui_assert_handler([](const char* expr, const char* file, int line) {
            ADD_FAILURE_AT(file, line) << "ImGui check failed: " << expr;
        });
        context.set_host(&host.host, &host.gui);
        fw::ImGuiEditorCallbacks callbacks;
        callbacks.setup = [this](ImGuiContext& imgui) {
            ++state.setups;
            state.setup_contexts.push_back(&imgui);
            EXPECT_EQ(ImGui::GetCurrentContext(), &imgui);
            state.scale_at_setup = ImGui::GetIO().DisplayFramebufferScale.x;
            EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
            EXPECT_EQ(ImGui::GetIO().LogFilename, nullptr);
        };
        callbacks.update = [this](ImGuiContext& imgui, fw::ParamSetter&) {
            ++state.frames;
            EXPECT_EQ(ImGui::GetCurrentContext(), &imgui);
            EXPECT_EQ(&imgui, state.setup_contexts.back());
            ImGui::Begin("page");
            ImGui::Text("frame %d", state.frames);
            ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true);
            ImGui::Button("a button");
            ImGui::PopItemFlag();
            ImGui::End();
        };
        editor = fw::create_imgui_editor(window, std::move(callbacks),
                                         [this](const fw::ShellRequest& request)
                                             -> std::unique_ptr<fw::WindowShell> {
                                             if (log.fail) return nullptr;
                                             return std::make_unique<FakeShell>(log, request);
                                         });
    }

    bool open() { return editor->open({fw::WindowApi::X11, 42}, context); }

    ShellLog log;
    TestState state;
    FakeHost host;
    fw::ParamTable table;
    fw::GestureQueue gestures;
    fw::ParamSetter setter{table, gestures};
    fw::GuiContext context{setter};
    std::shared_ptr<fw::EditorWindowState> window =
        std::make_shared<fw::EditorWindowState>(fw::WindowSize{960, 610});
    std::unique_ptr<fw::Editor> editor;
};

TEST(ImGuiEditor, EveryWindowGetsAFreshContextSetUpBeforeItsFirstFrame) {
    Fixture f;
    f.context.set_scale(1.5);
    ASSERT_TRUE(f.open());
    EXPECT_TRUE(f.window->is_open());
    EXPECT_FALSE(f.open()) << "a second open while one window is open";
    EXPECT_EQ(f.log.created, 1);
    EXPECT_EQ(f.log.created_sizes.back(), (fw::WindowSize{1440, 915}));
    EXPECT_FLOAT_EQ(f.state.scale_at_setup, 1.5f);
    for (int i = 0; i < 3; ++i) f.log.frame();
    EXPECT_EQ(f.state.frames, 3);
    EXPECT_EQ(f.log.frames_rendered, 3);
    f.editor->close();
    EXPECT_FALSE(f.window->is_open());
    EXPECT_EQ(f.log.renderer_shutdowns, 1);
    EXPECT_EQ(f.log.destroyed, 1);

    ASSERT_TRUE(f.open());
    f.log.frame();
    EXPECT_EQ(f.state.setups, 2);
    EXPECT_EQ(f.state.frames, 4) << "the editor state outlives its windows";
    f.editor->close();
    f.editor->close();  // a second close is harmless
    EXPECT_EQ(f.log.destroyed, 2);
}

TEST(ImGuiEditor, AShellThatCannotOpenLeavesTheEditorClosed) {
    Fixture f;
    f.log.fail = true;
    EXPECT_FALSE(f.open());
    EXPECT_FALSE(f.window->is_open());
    EXPECT_EQ(f.state.setups, 0);
    f.log.fail = false;
    EXPECT_TRUE(f.open());
}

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
