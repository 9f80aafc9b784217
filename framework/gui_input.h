#pragma once
// Native input of an editor window, turned into one queue of events that both window shells fill
// and that headless tests fill the same way. ImGui 1.86 reads input as state (io.MousePos,
// io.MouseDown[], io.KeysDown[]) once per frame, so a press and a release that both arrive between
// two frames would cancel out: apply() therefore hands ImGui at most one transition per button and
// per key in a frame and keeps the rest of the queue, in order, for the next frames. ImGui also
// judges a frame's transitions with the pointer position and modifiers it holds at the end of the
// frame's input, so a move or a modifier change that follows a transition waits for the next frame
// too: each transition is seen with the pointer and the modifiers of its own moment.
//
// Positions are in the window's pixels; apply() divides them by io.DisplayFramebufferScale, so
// ImGui sees logical pixels whatever the host's scale. Main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

struct ImGuiIO;

namespace fw {

// The keys ImGui needs by name (navigation, editing and the shortcuts of text fields). The value
// is the index into io.KeysDown.
enum class GuiKey : uint8_t {
    Tab, Left, Right, Up, Down, PageUp, PageDown, Home, End, Insert, Delete, Backspace, Space,
    Enter, Escape, KeypadEnter, A, C, V, X, Y, Z,
    Count
};

namespace gui_mods {
inline constexpr uint8_t kCtrl = 1;
inline constexpr uint8_t kShift = 2;
inline constexpr uint8_t kAlt = 4;
inline constexpr uint8_t kSuper = 8;
}  // namespace gui_mods

inline constexpr int kGuiButtonCount = 5;  // left, right, middle, back, forward

struct GuiEvent {
    enum class Kind : uint8_t { PointerMove, PointerLeave, Button, Wheel, Key, Text, Modifiers, Focus };
    Kind kind = Kind::PointerMove;
    bool down = false;     // Button, Key; Focus: gained
    bool repeat = false;   // Key: an auto-repeat of a key already held
    uint8_t index = 0;     // Button: 0..4; Key: GuiKey; Modifiers: gui_mods bits
    float x = 0.0f;        // PointerMove: position; Wheel: horizontal notches (+ right)
    float y = 0.0f;        // PointerMove: position; Wheel: vertical notches (+ away from the user)
    uint32_t codepoint = 0;  // Text
};

class GuiInput {
public:
    // Beyond this many queued events new ones are dropped (a frame loop that stopped).
    static constexpr size_t kCapacity = 4096;

    void pointer_move(float x, float y);
    void pointer_leave();
    void button(int button, bool down);
    void wheel(float dx, float dy);
    // An auto-repeat of a held key changes no key state (ImGui repeats held keys itself); its
    // characters still arrive through text().
    void key(GuiKey key, bool down, bool repeat = false);
    void text(uint32_t codepoint);
    // The full set of modifiers held from this event on.
    void modifiers(uint8_t mods);
    // Losing the focus releases every key and modifier in ImGui.
    void focus(bool gained);

    // Sets the key map, and makes a click on a value field that does not drag start its text
    // entry: once per ImGui context, before its first frame.
    static void configure(ImGuiIO& io);
    // Applies queued events to io, at the start of a frame, until one would be the second
    // transition of a button or key in this frame, or a move or modifier change after a
    // transition; that one and the rest wait for later frames.
    void apply(ImGuiIO& io);

    size_t pending() const { return events_.size(); }
    void clear() { events_.clear(); }

private:
    void push(const GuiEvent& event);

    std::deque<GuiEvent> events_;
};

// The keyboard side of an ImGui page, in place of ImGui's own navigation (which moves focus with
// the arrows that a focused knob needs, presses nothing on Enter and leaves a child window on
// Escape): Tab and Shift+Tab move the focus (ImGui's NavId) to the next or previous tab stop in
// drawing order, wrapping around, within the window that has the focus (a popup of the page that
// takes the focus keeps Tab among its own tab stops); Space or Enter activate the focused widget
// through ImGui's own activation, so that its button behaviour reports it pressed as for a click
// (and a value field starts its text entry); Escape drops the focus. A tab stop is an item added
// with ImGuiItemFlags_Inputable. The windows keep ImGuiWindowFlags_NoNavInputs.
//
// It also decides whether the page wants the keyboard: while a text entry is active, while a
// widget asks for it (ImGui::CaptureKeyboardFromApp, as a focused knob does), and once Tab has
// moved the focus (or the page has put a shown focus on a widget), until Escape, a click on empty
// space, or the end of a text entry (other than by Tab) drops the focus. Main thread, one per
// ImGui context.
class GuiKeyboard {
public:
    // After ImGui::NewFrame, before the page's widgets.
    void begin_frame();
    // After the page's widgets, before ImGui::Render: whether the page wants the keyboard.
    bool end_frame();

private:
    void request_tab_move(int direction);

    bool tabbing_ = false;
    bool tab_move_requested_ = false;
    std::optional<uint32_t> tab_from_;  // the focus a Tab left, until its move is resolved
    int tab_direction_ = 0;
    uint32_t text_entry_ = 0;  // the widget whose text entry was active after the last frame
};

// Takes the keyboard focus from every widget of the current ImGui context.
void drop_keyboard_focus();

}  // namespace fw
