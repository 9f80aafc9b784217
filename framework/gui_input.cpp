#include "framework/gui_input.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <cfloat>

namespace fw {

void GuiInput::push(const GuiEvent& event) {
    // A run of pointer moves says only where the pointer ended up.
    if (event.kind == GuiEvent::Kind::PointerMove && !events_.empty() &&
        events_.back().kind == GuiEvent::Kind::PointerMove) {
        events_.back() = event;
        return;
    }
    if (events_.size() >= kCapacity) return;
    events_.push_back(event);
}

void GuiInput::pointer_move(float x, float y) {
    push({.kind = GuiEvent::Kind::PointerMove, .x = x, .y = y});
}

void GuiInput::pointer_leave() { push({.kind = GuiEvent::Kind::PointerLeave}); }

void GuiInput::button(int button, bool down) {
    if (button < 0 || button >= kGuiButtonCount) return;
    push({.kind = GuiEvent::Kind::Button, .down = down, .index = uint8_t(button)});
}

void GuiInput::wheel(float dx, float dy) {
    push({.kind = GuiEvent::Kind::Wheel, .x = dx, .y = dy});
}

void GuiInput::key(GuiKey key, bool down, bool repeat) {
    if (key >= GuiKey::Count) return;
    push({.kind = GuiEvent::Kind::Key, .down = down, .repeat = repeat, .index = uint8_t(key)});
}

void GuiInput::text(uint32_t codepoint) {
    if (codepoint == 0) return;
    push({.kind = GuiEvent::Kind::Text, .codepoint = codepoint});
}

void GuiInput::modifiers(uint8_t mods) {
    push({.kind = GuiEvent::Kind::Modifiers, .index = mods});
}

void GuiInput::focus(bool gained) { push({.kind = GuiEvent::Kind::Focus, .down = gained}); }

void GuiInput::configure(ImGuiIO& io) {
    const struct {
        ImGuiKey imgui;
        GuiKey ours;
    } map[] = {
        {ImGuiKey_Tab, GuiKey::Tab},          {ImGuiKey_LeftArrow, GuiKey::Left},
        {ImGuiKey_RightArrow, GuiKey::Right}, {ImGuiKey_UpArrow, GuiKey::Up},
        {ImGuiKey_DownArrow, GuiKey::Down},   {ImGuiKey_PageUp, GuiKey::PageUp},
        {ImGuiKey_PageDown, GuiKey::PageDown}, {ImGuiKey_Home, GuiKey::Home},
        {ImGuiKey_End, GuiKey::End},          {ImGuiKey_Insert, GuiKey::Insert},
        {ImGuiKey_Delete, GuiKey::Delete},    {ImGuiKey_Backspace, GuiKey::Backspace},
        {ImGuiKey_Space, GuiKey::Space},      {ImGuiKey_Enter, GuiKey::Enter},
        {ImGuiKey_Escape, GuiKey::Escape},    {ImGuiKey_KeyPadEnter, GuiKey::KeypadEnter},
        {ImGuiKey_A, GuiKey::A},              {ImGuiKey_C, GuiKey::C},
        {ImGuiKey_V, GuiKey::V},              {ImGuiKey_X, GuiKey::X},
        {ImGuiKey_Y, GuiKey::Y},              {ImGuiKey_Z, GuiKey::Z},
    };
    for (const auto& entry : map) io.KeyMap[entry.imgui] = int(entry.ours);
    // A click on a value field that does not drag starts typing into it, as a double-click does.
    io.ConfigDragClickToInputText = true;
}

void GuiInput::apply(ImGuiIO& io) {
    bool button_changed[kGuiButtonCount] = {};
    bool key_changed[size_t(GuiKey::Count)] = {};
    const float scale_x = io.DisplayFramebufferScale.x > 0.0f ? io.DisplayFramebufferScale.x : 1.0f;
    const float scale_y = io.DisplayFramebufferScale.y > 0.0f ? io.DisplayFramebufferScale.y : 1.0f;

    // ImGui judges every transition of a frame with the pointer and the modifiers as they are at
    // the end of its input: once a key or button has changed, a later move or modifier change
    // waits for the next frame (shift+Tab with Shift let go before the next frame keeps its Shift,
    // a press keeps the place where it happened).
    bool transition = false;
    auto holds_for_next_frame = [&](bool changes_state) { return transition && changes_state; };

    while (!events_.empty()) {
        const GuiEvent& event = events_.front();
        switch (event.kind) {
            case GuiEvent::Kind::PointerMove: {
                const ImVec2 pos(event.x / scale_x, event.y / scale_y);
                if (holds_for_next_frame(pos.x != io.MousePos.x || pos.y != io.MousePos.y)) return;
                io.MousePos = pos;
                break;
            }
            case GuiEvent::Kind::PointerLeave:
                if (holds_for_next_frame(io.MousePos.x != -FLT_MAX || io.MousePos.y != -FLT_MAX)) return;
                io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                break;
            case GuiEvent::Kind::Button:
                if (io.MouseDown[event.index] != event.down) {
                    if (button_changed[event.index]) return;
                    button_changed[event.index] = true;
                    transition = true;
                    io.MouseDown[event.index] = event.down;
                }
                break;
            case GuiEvent::Kind::Wheel:
                io.MouseWheelH += event.x;
                io.MouseWheel += event.y;
                break;
            case GuiEvent::Kind::Key:
                if (io.KeysDown[event.index] != event.down) {
                    if (key_changed[event.index]) return;
                    key_changed[event.index] = true;
                    transition = true;
                    io.KeysDown[event.index] = event.down;
                }
                break;
            case GuiEvent::Kind::Text:
                io.AddInputCharacter(event.codepoint);
                break;
            case GuiEvent::Kind::Modifiers:
                if (holds_for_next_frame(
                        io.KeyCtrl != ((event.index & gui_mods::kCtrl) != 0) ||
                        io.KeyShift != ((event.index & gui_mods::kShift) != 0) ||
                        io.KeyAlt != ((event.index & gui_mods::kAlt) != 0) ||
                        io.KeySuper != ((event.index & gui_mods::kSuper) != 0))) {
                    return;
                }
                io.KeyCtrl = (event.index & gui_mods::kCtrl) != 0;
                io.KeyShift = (event.index & gui_mods::kShift) != 0;
                io.KeyAlt = (event.index & gui_mods::kAlt) != 0;
                io.KeySuper = (event.index & gui_mods::kSuper) != 0;
                break;
            case GuiEvent::Kind::Focus:
                // Losing the focus makes ImGui release every key and modifier.
                io.AddFocusEvent(event.down);
                break;
        }
        events_.pop_front();
    }
}

void drop_keyboard_focus() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Every window remembers its last focus and gives it back when it is focused again: a focus
    // dropped here must not come back with the next click on a window's empty space.
    for (ImGuiWindow* window : g.Windows) {
        for (ImGuiID& id : window->NavLastIds) id = 0;
    }
    g.NavId = 0;
    g.NavFocusScopeId = 0;
    g.NavDisableHighlight = true;
}

void GuiKeyboard::request_tab_move(int direction) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.NavWindow == nullptr || (g.NavWindow->Flags & ImGuiWindowFlags_NoNavFocus)) {
        // The focus was nowhere, or in a window that takes none (a popup of the page): the
        // front-most window that takes it.
        ImGuiWindow* found = nullptr;
        for (int i = g.WindowsFocusOrder.Size - 1; i >= 0 && found == nullptr; --i) {
            ImGuiWindow* window = g.WindowsFocusOrder[i];
            constexpr ImGuiWindowFlags kNoFocus =
                ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup;
            if (window->WasActive && (window->Flags & kNoFocus) == 0) found = window;
        }
        if (found == nullptr) return;
        g.NavWindow = found;
        g.NavId = 0;
        g.NavLayer = ImGuiNavLayer_Main;
    }
    // ImGui's own tabbing, started as ImGui starts it from a Tab key, except for the direction:
    // ImGui restarts from the first tab stop whenever no widget is active, which is always the
    // case for a focused button.
    const int dir = direction < 0 ? -1 : (g.NavId == 0 ? 0 : +1);
    ImGui::NavMoveRequestSubmit(ImGuiDir_None, dir < 0 ? ImGuiDir_Up : ImGuiDir_Down,
                                ImGuiNavMoveFlags_Tabbing,
                                ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
    g.NavTabbingDir = dir;
    g.NavTabbingResultFirst.Clear();
    g.NavTabbingCounter = -1;
    tab_move_requested_ = true;
}

void GuiKeyboard::begin_frame() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiIO& io = g.IO;
    tab_move_requested_ = false;

    // A Tab from a focus that is no tab stop (or whose widget went away) finds nothing: the move
    // starts over from the first tab stop (the last for Shift+Tab).
    const bool found_nothing =
        tab_from_ && g.NavJustMovedToId == 0 && g.NavId != 0 && g.NavId == *tab_from_;
    tab_from_.reset();
    if (found_nothing) {
        drop_keyboard_focus();
        request_tab_move(tab_direction_);
    }

    if (ImGui::IsKeyPressedMap(ImGuiKey_Escape, false)) {
        tabbing_ = false;
        // A text entry takes Escape itself (it puts its value back and ends).
        if (g.ActiveId == 0) drop_keyboard_focus();
    }
    if (ImGui::IsKeyPressedMap(ImGuiKey_Tab, true) && !io.KeyCtrl && !io.KeyAlt) {
        tabbing_ = true;
        tab_from_ = g.NavId;
        tab_direction_ = io.KeyShift ? -1 : +1;
        request_tab_move(tab_direction_);
    }
    // The focus shows while Tab moves it (ImGui's own windows without navigation hide it).
    if (tabbing_) g.NavDisableHighlight = false;

    // Space or Enter: the activation ImGui's navigation would make, which a widget's button
    // behaviour takes as a press; a value field takes it as the start of its text entry.
    if (g.NavId != 0) {
        auto down = [&](ImGuiKey key) { return ImGui::IsKeyDown(io.KeyMap[key]); };
        auto pressed = [&](ImGuiKey key) { return ImGui::IsKeyPressedMap(key, false); };
        const bool key_down = down(ImGuiKey_Space) || down(ImGuiKey_Enter) || down(ImGuiKey_KeyPadEnter);
        const bool key_pressed =
            pressed(ImGuiKey_Space) || pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter);
        const bool free = g.ActiveId == 0 || g.ActiveId == g.NavId;
        if (key_pressed && g.ActiveId == 0) {
            g.NavActivateId = g.NavActivateInputId = g.NavId;
            g.NavActivateFlags = ImGuiActivateFlags_PreferInput;
        }
        if (key_down && free) g.NavActivateDownId = g.NavId;
        if (key_pressed && free) g.NavActivatePressedId = g.NavId;
    }
}

bool GuiKeyboard::end_frame() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // A primary click on no widget at all drops the focus.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && g.HoveredId == 0 && g.ActiveId == 0) {
        drop_keyboard_focus();
    }

    // The end of a text entry ends the keyboard's use, unless a Tab moved the focus on.
    const bool text_entry = g.WantTextInputNextFrame == 1 && g.ActiveId != 0;
    if (text_entry_ != 0 && !text_entry && g.NavJustMovedToId == 0) {
        tabbing_ = false;
        if (g.NavId == text_entry_) drop_keyboard_focus();
    }
    text_entry_ = text_entry ? g.ActiveId : 0;

    // A focus that shows (a page put it back on a widget from the keyboard) keeps the keyboard
    // as Tab's does.
    if (g.NavId != 0 && !g.NavDisableHighlight) tabbing_ = true;
    if (g.NavId == 0 && !tab_move_requested_) tabbing_ = false;
    return text_entry || g.WantCaptureKeyboardNextFrame == 1 || tabbing_;
}

}  // namespace fw
