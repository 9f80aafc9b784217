#include "framework/imgui_editor.h"

#include "framework/guard.h"
#include "framework/log.h"
#include "framework/outer_call.h"
#include "framework/shell.h"

#include "imgui.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

namespace fw {
namespace {

// Puts back whatever ImGui context was current (another editor's, or none).
class ScopedImGuiContext {
public:
    explicit ScopedImGuiContext(ImGuiContext* ours) : saved_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(ours);
    }
    ~ScopedImGuiContext() { ImGui::SetCurrentContext(saved_); }
    ScopedImGuiContext(const ScopedImGuiContext&) = delete;
    ScopedImGuiContext& operator=(const ScopedImGuiContext&) = delete;
    // For a context about to be destroyed: it must not be put back.
    void forget(ImGuiContext* context) {
        if (saved_ == context) saved_ = nullptr;
    }

private:
    ImGuiContext* saved_;
};

class ScopedGlContext {
public:
    explicit ScopedGlContext(WindowShell& shell) : shell_(shell) { shell_.make_current(); }
    ~ScopedGlContext() { shell_.restore_current(); }
    ScopedGlContext(const ScopedGlContext&) = delete;
    ScopedGlContext& operator=(const ScopedGlContext&) = delete;

private:
    WindowShell& shell_;
};

// The scale the frame is rendered at, per axis. ImGui's renderer sizes its viewport as the
// logical size times the scale, truncated, while the window's device size is that product
// rounded: at a fractional scale whole logical pixels would leave the last device column and the
// top row (GL counts rows from the bottom) unpainted. The frame is then rendered at the smallest
// scale above the host's whose product truncates to the device size, a few thousandths more: the
// page (laid out in whole logical pixels, its fonts and strokes at the host's scale) reaches every
// device pixel.
ImVec2 render_scale(WindowSize logical, double scale) {
    const WindowSize device = scaled_size(logical, scale);
    auto side = [scale](uint32_t logical_side, uint32_t device_side) {
        const float s = float(scale);
        const float extent = float(logical_side);
        const auto covers = [&](float value) { return int64_t(extent * value); };
        const int64_t want = int64_t(device_side);
        if (logical_side == 0 || covers(s) == want) return s;
        float value = float(device_side) / extent;
        for (int i = 0; i < 64 && covers(value) < want; ++i) value = std::nextafter(value, 1e30f);
        return value;
    };
    return ImVec2(side(logical.width, device.width), side(logical.height, device.height));
}

// Sets a flag for as long as it lives.
class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~ScopedFlag() { flag_ = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& flag_;
};

class ImGuiEditor final : public Editor {
public:
    ImGuiEditor(std::shared_ptr<EditorWindowState> window, ImGuiEditorCallbacks callbacks,
                ShellFactory factory)
        : window_(std::move(window)), callbacks_(std::move(callbacks)),
          factory_(std::move(factory)) {}
    ~ImGuiEditor() override { close(); }

    std::shared_ptr<EditorWindowState> window_state() const override { return window_; }
    bool open(const ParentWindow& parent, GuiContext& context) override;
    void close() override;
    bool set_visible(bool visible) override;
    void request_recorded_size() override;
    void take_recorded_size() override;
    void param_value_changed(std::string_view, float) override {}
    void param_modulation_changed(std::string_view, float) override {}
    void param_values_changed() override {}
    // A window closed from inside these (by the host, in answer to a request of the frame) is
    // torn down when the outermost call returns (the host's call of ours is an OuterCall): its
    // shell is still on the stack.
    void on_timer(clap_id id) override {
        if (open_) open_->shell->on_timer(id);
        close_if_gone();
    }
    void on_fd(int fd, clap_posix_fd_flags_t flags) override {
        if (open_) open_->shell->on_fd(fd, flags);
        close_if_gone();
    }
    void on_main_thread() override {
        if (open_) open_->shell->on_main_thread();
        close_if_gone();
    }

private:
    struct OpenWindow {
        GuiContext* context = nullptr;
        GuiInput input;
        GuiKeyboard keyboard;
        ImGuiContext* imgui = nullptr;
        std::unique_ptr<WindowShell> shell;
        WindowSize logical;
        // A size the host agreed to outside a frame, taken at the start of the next one.
        std::optional<WindowSize> agreed;
        bool visible = true;
        // Whether the setup callback ran and the renderer took its fonts. A window opened from
        // inside a frame of the one before (a host reopening the editor in its answer to a
        // request) is set up at its first frame: the frame running holds the editor's state.
        bool set_up = false;
        FramePlanner frames;
        std::chrono::steady_clock::time_point last_frame;
    };

    // With the window's ImGui and GL contexts current.
    void set_up(OpenWindow& window);
    static void tear_down(OpenWindow& window);
    void frame();
    // Whether `window` is still the open one: the host may close it, and open another, from
    // inside any of its callbacks.
    bool still_open(const OpenWindow& window) const { return open_.get() == &window; }
    void close_if_gone() {
        if (open_ && !open_->shell->alive()) {
            FW_LOG_WARNING("editor window vanished with its parent; closing it");
            close();
        }
    }
    void carry_out_requested_size(OpenWindow& window);
    void take_size(OpenWindow& window, WindowSize logical);

    std::shared_ptr<EditorWindowState> window_;
    ImGuiEditorCallbacks callbacks_;
    ShellFactory factory_;
    std::unique_ptr<OpenWindow> open_;
    bool in_frame_ = false;
};

bool ImGuiEditor::open(const ParentWindow& parent, GuiContext& context) {
    if (open_) return false;
    auto window = std::make_unique<OpenWindow>();
    window->context = &context;
    const double scale = context.scale();
    window->logical = window_size_at(*window_, scale);
    ShellRequest request{parent, scaled_size(window->logical, scale), &context, &window->input,
                         [this] { frame(); }};
    window->shell = factory_(request);
    if (!window->shell) return false;

    window->imgui = ImGui::CreateContext();
    {
        ScopedImGuiContext imgui_scope(window->imgui);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(float(window->logical.width), float(window->logical.height));
        io.DisplayFramebufferScale = ImVec2(float(scale), float(scale));
        GuiInput::configure(io);
        if (!in_frame_) {
            ScopedGlContext gl_scope(*window->shell);
            set_up(*window);
        }
    }
    window->last_frame = std::chrono::steady_clock::now();
    open_ = std::move(window);
    window_->set_open(true);
    return true;
}

void ImGuiEditor::close() {
    if (!open_) return;
    // Closed at once for the host: no more frames, timers or callbacks of this window, and a new
    // one may open. The window itself goes when no call of ours is under way any more (the host
    // may close it from inside a frame, whose functions still hold it).
    std::shared_ptr<OpenWindow> window(std::move(open_));
    window_->set_open(false);
    window->shell->detach();
    OuterCall::defer([window] { tear_down(*window); });
}

void ImGuiEditor::set_up(OpenWindow& window) {
    if (callbacks_.setup) callbacks_.setup(*window.imgui);
    window.shell->init_renderer();
    window.set_up = true;
}

void ImGuiEditor::tear_down(OpenWindow& window) {
    {
        ScopedImGuiContext imgui_scope(window.imgui);
        if (window.set_up) {
            ScopedGlContext gl_scope(*window.shell);
            window.shell->shutdown_renderer();
        }
        imgui_scope.forget(window.imgui);
        ImGui::DestroyContext(window.imgui);
    }
    window.shell.reset();
}

bool ImGuiEditor::set_visible(bool visible) {
    if (!open_) return false;
    OpenWindow& window = *open_;
    if (visible != window.visible) {
        window.visible = visible;
        window.shell->set_visible(visible);
    }
    return true;
}

void ImGuiEditor::request_recorded_size() {
    if (!open_) return;
    OpenWindow& window = *open_;
    const WindowSize recorded = window_size_at(*window_, window.context->scale());
    if (recorded == window.agreed.value_or(window.logical)) return;
    // A refusal leaves the window as it is; the record keeps the size, as the host was told.
    if (window.context->request_resize(recorded) && still_open(window)) window.agreed = recorded;
}

void ImGuiEditor::take_recorded_size() {
    if (open_) open_->agreed = window_size_at(*window_, open_->context->scale());
}

void ImGuiEditor::take_size(OpenWindow& window, WindowSize logical) {
    window.agreed.reset();
    if (logical == window.logical) return;
    window.logical = logical;
    window.shell->resize(scaled_size(logical, window.context->scale()));
}

void ImGuiEditor::carry_out_requested_size(OpenWindow& window) {
    if (window.agreed) take_size(window, *window.agreed);
    const std::optional<WindowSize> requested = window_->requested_size();
    if (!requested) return;
    window_->set_requested_size(std::nullopt);
    const WindowSize previous = window_->size();
    // The record holds the new size while the host is asked, so that a host which calls set_size
    // from inside request_resize finds the size it was asked for; a refusal puts the old one back.
    window_->set_size(*requested);
    const WindowSize target = window_size_at(*window_, window.context->scale());
    if (target == window.logical) return;
    if (!window.context->request_resize(target)) {
        window_->set_size(previous);
        window.agreed.reset();
        return;
    }
    if (still_open(window)) take_size(window, target);
}

void ImGuiEditor::frame() {
    if (!open_ || in_frame_ || !open_->shell->alive()) return;
    const ScopedFlag frame_running(in_frame_);
    OpenWindow& window = *open_;
    {
        ScopedImGuiContext imgui_scope(window.imgui);
        ScopedGlContext gl_scope(*window.shell);
        // Gone since the frame began (its GL context cannot be made current): nothing is drawn.
        if (!window.shell->alive()) return;
        carry_out_requested_size(window);
        // Closed by the host from inside its answer: the window goes once the frame has unwound.
        if (!still_open(window)) return;
        if (!window.set_up) set_up(window);

        ImGuiIO& io = ImGui::GetIO();
        const auto now = std::chrono::steady_clock::now();
        const float elapsed = std::chrono::duration<float>(now - window.last_frame).count();
        window.last_frame = now;
        io.DeltaTime = std::clamp(elapsed, 1.0e-4f, 0.25f);
        io.DisplaySize = ImVec2(float(window.logical.width), float(window.logical.height));
        window.input.apply(io);

        ImGui::NewFrame();
        window.keyboard.begin_frame();
        if (callbacks_.update) callbacks_.update(*window.imgui, window.context->setter());
        const bool keyboard_wanted = window.keyboard.end_frame();
        if (!still_open(window)) {
            // Closed from inside the update (a host answering a gesture or a flush request):
            // the frame ends without drawing anything.
            ImGui::EndFrame();
            return;
        }
        ImGui::Render();
        ImDrawData* data = ImGui::GetDrawData();
        if (data != nullptr) {
            data->FramebufferScale = render_scale(window.logical, window.context->scale());
        }
        SurfaceState surface = window.shell->surface();
        surface.seen = surface.seen && window.visible;
        const FramePlan plan = window.frames.plan(data, surface);
        if (plan.draw == FramePlan::Draw::Same) {
            window.shell->frame_unchanged();
        } else {
            window.frames.drawn(window.shell->render(plan));
        }
        window.shell->want_keyboard(keyboard_wanted);
    }
}

}  // namespace

std::unique_ptr<Editor> create_imgui_editor(std::shared_ptr<EditorWindowState> window,
                                            ImGuiEditorCallbacks callbacks, ShellFactory factory) {
    return std::make_unique<ImGuiEditor>(std::move(window), std::move(callbacks),
                                         std::move(factory));
}

std::unique_ptr<Editor> create_imgui_editor(std::shared_ptr<EditorWindowState> window,
                                            ImGuiEditorCallbacks callbacks) {
    return create_imgui_editor(std::move(window), std::move(callbacks), create_platform_shell);
}

}  // namespace fw
