#include "framework/imgui_editor.h"

#include "framework/guard.h"
#include "framework/log.h"
#include "framework/shell.h"

#include "imgui.h"

#include <algorithm>
#include <chrono>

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
    void param_value_changed(std::string_view, float) override {}
    void param_modulation_changed(std::string_view, float) override {}
    void param_values_changed() override {}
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
        std::chrono::steady_clock::time_point last_frame;
    };

    void frame();
    // After a shell callback has returned, never inside one: closing destroys the shell.
    void close_if_gone() {
        if (open_ && !open_->shell->alive()) {
            FW_LOG_WARNING("editor window vanished with its parent; closing it");
            close();
        }
    }
    void carry_out_requested_size(OpenWindow& window);

    std::shared_ptr<EditorWindowState> window_;
    ImGuiEditorCallbacks callbacks_;
    ShellFactory factory_;
    std::unique_ptr<OpenWindow> open_;
    bool in_frame_ = false;
    bool close_pending_ = false;
};

bool ImGuiEditor::open(const ParentWindow& parent, GuiContext& context) {
    if (open_) return false;
    auto window = std::make_unique<OpenWindow>();
    window->context = &context;
    window->logical = window_->size();
    const double scale = context.scale();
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
        if (callbacks_.setup) callbacks_.setup(*window->imgui);
        ScopedGlContext gl_scope(*window->shell);
        window->shell->init_renderer();
    }
    window->last_frame = std::chrono::steady_clock::now();
    open_ = std::move(window);
    window_->set_open(true);
    return true;
}

void ImGuiEditor::close() {
    if (!open_) return;
    if (in_frame_) {
        // Asked from inside a frame (a host answering request_resize with destroy): the frame
        // finishes first.
        close_pending_ = true;
        return;
    }
    std::unique_ptr<OpenWindow> window = std::move(open_);
    {
        ScopedImGuiContext imgui_scope(window->imgui);
        if (window->shell) {
            ScopedGlContext gl_scope(*window->shell);
            window->shell->shutdown_renderer();
        }
        imgui_scope.forget(window->imgui);
        ImGui::DestroyContext(window->imgui);
    }
    window->shell.reset();
    window_->set_open(false);
}

void ImGuiEditor::carry_out_requested_size(OpenWindow& window) {
    const std::optional<WindowSize> requested = window_->requested_size();
    if (!requested) return;
    window_->set_requested_size(std::nullopt);
    if (*requested == window.logical) return;
    // The record holds the new size while the host is asked, so that a host which calls set_size
    // from inside request_resize finds the size it was asked for; a refusal puts the old one back.
    const WindowSize previous = window.logical;
    window_->set_size(*requested);
    if (!window.context->request_resize(*requested)) {
        window_->set_size(previous);
        return;
    }
    window.logical = *requested;
    window.shell->resize(scaled_size(*requested, window.context->scale()));
}

void ImGuiEditor::frame() {
    if (!open_ || in_frame_ || !open_->shell->alive()) return;
    in_frame_ = true;
    OpenWindow& window = *open_;
    {
        ScopedImGuiContext imgui_scope(window.imgui);
        ScopedGlContext gl_scope(*window.shell);
        carry_out_requested_size(window);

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
        ImGui::Render();
        window.shell->render(ImGui::GetDrawData());
        window.shell->want_keyboard(keyboard_wanted);
    }
    in_frame_ = false;
    if (close_pending_) {
        close_pending_ = false;
        close();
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
