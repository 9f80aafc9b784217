#pragma once
// A window shell: one embedded child window, its GL context and its native input turned into
// GuiInput events, plus the clock that drives the editor's frames (the host's timer on Linux, a
// window timer on Windows). The ImGui adapter owns one shell per open window. Handles travel as
// integers, so no platform header leaks out of the shell's own file. Main thread only.

#include "framework/frame_plan.h"
#include "framework/gui.h"
#include "framework/gui_input.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace fw {

// When a shell takes the platform's keyboard focus and when it hands it back, from what the page
// wants after every frame: it takes the focus when the page comes to want the keyboard, or wants
// it still after a new click (a window that lost the focus to the host takes it again only so),
// and gives it back as soon as the page no longer wants what the shell took.
class KeyboardFocusRule {
public:
    enum class Action : uint8_t { Keep, Take, GiveBack };

    // A pointer button went down in the window.
    void pressed() { pressed_since_frame_ = true; }
    // After a frame: `has_focus`, whether the window holds the focus; `took_focus`, whether it
    // holds it because the shell took it.
    Action after_frame(bool wanted, bool has_focus, bool took_focus) {
        const bool clicked = std::exchange(pressed_since_frame_, false);
        const bool was_wanted = std::exchange(wanted_, wanted);
        if (wanted && !has_focus && (!was_wanted || clicked)) return Action::Take;
        if (!wanted && took_focus) return Action::GiveBack;
        return Action::Keep;
    }

private:
    bool wanted_ = false;
    bool pressed_since_frame_ = false;
};

class WindowShell {
public:
    virtual ~WindowShell() = default;

    // Makes the window's GL context current, saving the one current before; restore_current puts
    // that one back. Every renderer call happens between the two.
    virtual void make_current() = 0;
    virtual void restore_current() = 0;

    virtual void init_renderer() = 0;
    // Draws a frame planned as Parts or Whole and shows it.
    virtual FramePlanner::Drawn render(const FramePlan& plan) = 0;
    // A frame planned as the same: nothing is drawn or swapped.
    virtual void frame_unchanged() {}
    virtual void shutdown_renderer() = 0;

    // Resizes the child window to a size in the window's pixels.
    virtual void resize(WindowSize physical) = 0;
    // Maps or unmaps (shows or hides) the child window.
    virtual void set_visible(bool) {}
    // What the window system says of the window now (seen, its picture lost since the last call,
    // its size). Asked once a frame, before the frame is planned.
    virtual SurfaceState surface() { return {}; }
    // False once the window went away underneath the editor (its parent was destroyed).
    virtual bool alive() const = 0;
    // Stops the window's clock and gives back what it registered with the host: no frame or
    // host callback reaches the shell any more. The window itself goes with the shell.
    virtual void detach() {}

    // After every frame: whether the page wants the keyboard. The shell holds the platform's
    // keyboard focus only while it is wanted, and hands it back to the window that had it as soon
    // as it is not; a click that leaves it unwanted does not take it. A window that lost the
    // focus to the host takes it again only on a new wish or a new click.
    virtual void want_keyboard(bool) {}

    // The host's callbacks, handed through by the instance.
    virtual void on_timer(clap_id) {}
    virtual void on_fd(int, clap_posix_fd_flags_t) {}
    virtual void on_main_thread() {}
};

// What a shell is created from. frame runs one editor frame; the shell calls it from its clock.
struct ShellRequest {
    ParentWindow parent;
    WindowSize physical;
    GuiContext* context = nullptr;
    GuiInput* input = nullptr;
    std::function<void()> frame;
};

using ShellFactory = std::function<std::unique_ptr<WindowShell>(const ShellRequest&)>;

// The shell of this platform (x11 or win32); null, with a warning in the log, when the window or
// its GL context cannot be made.
std::unique_ptr<WindowShell> create_platform_shell(const ShellRequest& request);

// The adapter with another shell than the platform's (headless tests).
std::unique_ptr<Editor> create_imgui_editor(std::shared_ptr<EditorWindowState> window,
                                            struct ImGuiEditorCallbacks callbacks,
                                            ShellFactory factory);

// Per loaded module: called from the entry's init and deinit. The X11 shell keeps one display
// connection for every window of the module until deinit; the Win32 shell registers its window
// class under a name unique to the module.
void shell_module_init();
void shell_module_deinit();

// An optional host extension through which a host (the test host) receives every drawn frame's
// pixels, read back before the buffers are swapped: rows from the top, RGBA, 8 bits per channel.
// A frame that draws nothing because the window shows it already calls `unchanged` instead. A
// frame drawn only where it changed is, when `whole` is set, drawn whole as well and handed to
// `whole`, for a host that checks the two pictures are the same.
inline constexpr const char kFrameCaptureExtension[] = "clapfw.frame-capture";
struct HostFrameCapture {
    void (*frame)(const clap_host_t* host, uint32_t width, uint32_t height, const uint8_t* rgba);
    void (*unchanged)(const clap_host_t* host);
    void (*whole)(const clap_host_t* host, uint32_t width, uint32_t height, const uint8_t* rgba);
};

}  // namespace fw
