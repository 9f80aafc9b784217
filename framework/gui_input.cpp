#include "framework/gui_input.h"

#include "imgui.h"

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
}

void GuiInput::apply(ImGuiIO& io) {
    bool button_changed[kGuiButtonCount] = {};
    bool key_changed[size_t(GuiKey::Count)] = {};
    const float scale_x = io.DisplayFramebufferScale.x > 0.0f ? io.DisplayFramebufferScale.x : 1.0f;
    const float scale_y = io.DisplayFramebufferScale.y > 0.0f ? io.DisplayFramebufferScale.y : 1.0f;

    while (!events_.empty()) {
        const GuiEvent& event = events_.front();
        switch (event.kind) {
            case GuiEvent::Kind::PointerMove:
                io.MousePos = ImVec2(event.x / scale_x, event.y / scale_y);
                break;
            case GuiEvent::Kind::PointerLeave:
                io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                break;
            case GuiEvent::Kind::Button:
                if (io.MouseDown[event.index] != event.down) {
                    if (button_changed[event.index]) return;
                    button_changed[event.index] = true;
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
                    io.KeysDown[event.index] = event.down;
                }
                break;
            case GuiEvent::Kind::Text:
                io.AddInputCharacter(event.codepoint);
                break;
            case GuiEvent::Kind::Modifiers:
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

}  // namespace fw
