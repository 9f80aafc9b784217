#pragma once
// The framework's Dear ImGui editor: an Editor that opens a child window in the host's window,
// gives every opened window a fresh ImGui context (set up once, before its first frame) and runs
// one update per frame from the window shell's 15 ms timer. The editor's own state lives as long
// as the editor object, behind a lock of its own, and survives closing and reopening the window.
//
// Around every call into ImGui the adapter makes the window's ImGui context and GL context current
// and restores the host's afterwards. Before setup it sets io.DisplayFramebufferScale to the host's
// scale; layout stays in logical pixels (io.DisplaySize is the logical window size). At a
// fractional scale the frame is rendered at the scale that maps the logical size onto the whole
// device size, so that every device pixel is painted.
//
// The keyboard goes through fw::GuiKeyboard around every update (Tab, Space and Enter, Escape);
// after each frame the shell learns whether the page wants the keyboard and holds the platform's
// keyboard focus only while it does.
//
// A size requested through EditorWindowState::set_requested_size is carried out at the start of
// the next frame: the host is asked (GuiContext::request_resize) and only if it agrees is the
// window resized and the size stored in the record. A size the record took from elsewhere (a
// state load) is asked for in the same way, and taken at the next frame when the host agrees.
//
// Every frame builds the page; whether it is drawn, and where, the window's FramePlanner says
// (frame_plan.h): only where it differs from the picture on show, whole when that picture is
// unknown or the surface is taking a new size, and not at all while nobody can see the window
// (hidden, unmapped, minimised or covered whole), which is drawn at once when it is seen again.

#include "framework/gui.h"

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

struct ImGuiContext;

namespace fw {

// The two callbacks of an editor with its state already bound in.
struct ImGuiEditorCallbacks {
    // Once per opened window, before its first frame (fonts, theme). Main thread.
    std::function<void(ImGuiContext&)> setup;
    // Once per frame, between ImGui::NewFrame and ImGui::Render. Main thread.
    std::function<void(ImGuiContext&, ParamSetter&)> update;
};

std::unique_ptr<Editor> create_imgui_editor(std::shared_ptr<EditorWindowState> window,
                                            ImGuiEditorCallbacks callbacks);

// An editor state behind its reader-writer lock; every callback takes it exclusively.
template <class State>
struct LockedEditorState {
    explicit LockedEditorState(State initial) : state(std::move(initial)) {}
    std::shared_mutex lock;
    State state;
};

template <class State>
std::unique_ptr<Editor> create_imgui_editor(
    std::shared_ptr<EditorWindowState> window, State initial_state,
    std::function<void(ImGuiContext&, State&)> setup,
    std::function<void(ImGuiContext&, ParamSetter&, State&)> update) {
    auto state = std::make_shared<LockedEditorState<State>>(std::move(initial_state));
    ImGuiEditorCallbacks callbacks;
    callbacks.setup = [state, setup = std::move(setup)](ImGuiContext& context) {
        std::unique_lock lock(state->lock);
        if (setup) setup(context, state->state);
    };
    callbacks.update = [state, update = std::move(update)](ImGuiContext& context,
                                                           ParamSetter& setter) {
        std::unique_lock lock(state->lock);
        if (update) update(context, setter, state->state);
    };
    return create_imgui_editor(std::move(window), std::move(callbacks));
}

}  // namespace fw
