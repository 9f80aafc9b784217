#include "plugins/velto/ui/pitch_source.h"

#include "plugins/common/ui/palette.h"
#include "plugins/common/ui/theme.h"
#include "plugins/common/ui/widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdio>
#include <string_view>

namespace velto {
namespace {

constexpr float kHeaderText = 13.0f;
constexpr float kCaptionText = 11.0f;
constexpr const char* kMinus = "\xE2\x88\x92";  // U+2212

struct SourceOption {
    const char* label;
    Source source;
    const char* hover;
};
constexpr std::array<SourceOption, 3> kSourceOptions = {{
    {"NOTE", Source::Note, "You set the note; the audio only starts and stops it. Nothing is detected."},
    {"MIDI", Source::Midi,
     "Notes from MIDI input. In FL, set the channel's MIDI output port and this effect's input port "
     "to the same number."},
    {"AUDIO", Source::Audio,
     "Detect the pitch from the audio. When detection is unsure, tracked processing steps back "
     "instead of guessing."},
}};

struct ScaleOption {
    const char* label;
    dsp::Scale scale;
    const char* hover;
};
constexpr std::array<ScaleOption, 4> kScaleOptions = {{
    {"off", dsp::Scale::Off, "Any pitch, also between notes."},
    {"minor", dsp::Scale::Minor, "Only notes of the natural minor scale."},
    {"major", dsp::Scale::Major, "Only notes of the major scale."},
    {"root only", dsp::Scale::RootOnly, "Only the root: detection picks the octave."},
}};

const char* root_name(const dsp::Pitch& pitch) { return dsp::SHARP_NOTE_NAMES[pitch.note % 12]; }

// A primary click that ended this frame: released without having moved past the drag threshold.
bool primary_click_released() {
    const ImGuiIO& io = ImGui::GetIO();
    return io.MouseReleased[0] && io.MouseDragMaxDistanceSqr[0] <
                                      io.MouseDragThreshold * io.MouseDragThreshold;
}

void caption(const char* text) { ui::label(text, kCaptionText, ui::Palette::text_dim); }

// The popup lives in ImGui's per-window memory under "pitch-detail": its open flag in the window's
// state storage, its area as a window of its own named after that id.
struct PitchDetailPopup {
    ImGuiID id;
    char name[40];

    PitchDetailPopup() : id(ImGui::GetID("pitch-detail")) {
        std::snprintf(name, sizeof name, "##pitch-detail-%08X", unsigned(id));
    }
    bool is_open() const { return ImGui::GetStateStorage()->GetBool(id, false); }
    void set_open(bool open) const {
        ImGui::GetStateStorage()->SetBool(id, open);
        if (!open) set_keyboard_used(false);
    }
    // Whether the keyboard has been at work in the open popup (it was opened by Space or Enter,
    // or Tab has shown a focus in it): Escape then gives the focus back to the popup's button.
    bool keyboard_used() const { return ImGui::GetStateStorage()->GetBool(id + 1, false); }
    void set_keyboard_used(bool used) const { ImGui::GetStateStorage()->SetBool(id + 1, used); }
    ImGuiWindow* window() const { return ImGui::FindWindowByName(name); }
    // The popup's area as it was last drawn.
    std::optional<ImRect> last_rect() const {
        ImGuiWindow* window = ImGui::FindWindowByName(name);
        if (!window || !window->WasActive) return std::nullopt;
        return window->Rect();
    }
    // The width the popup takes in this frame, once its contents have been measured (when it
    // opens again, as they measured the last time it was open).
    std::optional<float> next_width() const {
        ImGuiWindow* window = ImGui::FindWindowByName(name);
        if (!window || !(window->WasActive || window->ContentSizeIdeal.x > 0.0f)) return std::nullopt;
        return ImGui::CalcWindowNextAutoFitSize(window).x;
    }
};

// Below the button, left edges together; where the popup would not fit so, right edges
// together; and always wholly inside the window, its shadow included.
float popup_left(const ImRect& button, std::optional<float> next_width) {
    if (!next_width) return button.Min.x;
    const float width = std::max(*next_width, button.GetWidth());
    const float right_limit = ImGui::GetIO().DisplaySize.x - ui::SHADOW_REACH_X;
    float x = button.Min.x;
    if (x + width > right_limit) x = button.Max.x - width;
    return std::max(0.0f, std::min(x, right_limit - width));
}

void draw_popup(const PitchDetailPopup& popup, const ImRect& button, bool note_source,
                dsp::Pitch& pitch) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::SetNextWindowPos(ImVec2(popup_left(button, popup.next_width()), button.Max.y));
    ImGui::SetNextWindowSizeConstraints(ImVec2(button.GetWidth(), 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);  // window_outline draws it
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6.0f, 6.0f));
    // Not an ImGui popup: those block every other widget until they close, while a click
    // elsewhere here must both close the popup and act on what it lands on. Its background is
    // window_backdrop's, with the shadow under it.
    ImGui::Begin(popup.name, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoBackground);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::BringWindowToDisplayFront(window);
    ImGui::PopStyleVar(3);
    ui::window_backdrop();
    // While it is open the keyboard's focus is in it, so that Tab and Shift+Tab go through its
    // controls; but not while the pointer holds something, which the change of window would drop.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.NavWindow != window && g.ActiveId == 0 && !ImGui::IsAnyMouseDown()) {
        ImGui::FocusWindow(window);
    }
    key_lock_panel(note_source, pitch);
    if (g.NavWindow == window && g.NavId != 0 && !g.NavDisableHighlight) popup.set_keyboard_used(true);
    ui::window_outline();
    ImGui::End();
}

}  // namespace

std::optional<std::string> detail_button_text(Source source, const dsp::Pitch& pitch) {
    switch (source) {
    case Source::Midi: return std::nullopt;
    case Source::Note: return dsp::note_name(pitch.note);
    case Source::Audio: break;
    }
    switch (pitch.scale) {
    case dsp::Scale::Off: return std::string(pitch.bends ? "BENDS" : "KEY OFF");
    case dsp::Scale::Minor: return std::string(root_name(pitch)) + " MIN";
    case dsp::Scale::Major: return std::string(root_name(pitch)) + " MAJ";
    case dsp::Scale::RootOnly: return std::string(root_name(pitch)) + " ROOT";
    }
    return std::string("KEY OFF");
}

std::string pitch_status_text(Source source, const dsp::Pitch& pitch) {
    switch (source) {
    case Source::Midi: return "following MIDI";
    case Source::Note: return "fixed on " + dsp::note_name(pitch.note);
    case Source::Audio: break;
    }
    const char* scale = nullptr;
    switch (pitch.scale) {
    case dsp::Scale::Off: return "detecting pitch";
    case dsp::Scale::Minor: scale = "minor"; break;
    case dsp::Scale::Major: scale = "major"; break;
    case dsp::Scale::RootOnly: scale = "root only"; break;
    }
    return std::string("detecting pitch, key ") + root_name(pitch) + " " + scale;
}

void pitch_source_selector(page::RightToLeft& block, Source& source, dsp::Pitch& pitch) {
    const PitchDetailPopup popup;
    if (const std::optional<std::string> text = detail_button_text(source, pitch)) {
        block.place(page::framed_text_size(*text, kHeaderText));
        const page::Interaction button =
            page::text_button(*text, kHeaderText, ui::Palette::accent, popup.is_open());
        const ImGuiID button_id = ImGui::GetItemID();
        ImGuiContext& g = *ImGui::GetCurrentContext();
        const bool was_open = popup.is_open();
        bool open = was_open;
        bool focus_button = false;
        if (button.clicked) {
            open = !open;
        } else if (open) {
            const ImVec2 pointer = ImGui::GetIO().MousePos;
            const std::optional<ImRect> area = popup.last_rect();
            const bool outside = !button.rect.Contains(pointer) && !(area && area->Contains(pointer));
            if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
                open = false;
                focus_button = popup.keyboard_used();
            } else if (primary_click_released() && outside) {
                open = false;
            }
        }
        if (!open && was_open) {
            // Its controls' focus goes with it: a reopened popup starts from none.
            if (ImGuiWindow* window = popup.window()) {
                for (ImGuiID& id : window->NavLastIds) id = 0;
            }
        }
        popup.set_open(open);
        // Opened by Space or Enter on the focused button.
        if (open && !was_open && g.NavActivateId == button_id) popup.set_keyboard_used(true);
        if (focus_button) {
            // Escape after the keyboard's use of the popup: the focus is back on its button, shown,
            // and the keyboard's use of the page goes on from there.
            ImGuiWindow* page = ImGui::GetCurrentWindow();
            ImGui::FocusWindow(page);
            ImGui::SetFocusID(button_id, page);
            g.NavDisableHighlight = false;
        }
        if (open) {
            // Used from the keyboard, the open popup holds it, for its Tab and its Escape; used by
            // the pointer alone, it leaves the keys to the host (a click elsewhere closes it).
            // Its button's hover text would lie over the popup's first row, so it shows only
            // closed.
            if (popup.keyboard_used()) ImGui::CaptureKeyboardFromApp(true);
            draw_popup(popup, button.rect, source == Source::Note, pitch);
        } else {
            page::tooltip_on_hover(source == Source::Note
                                       ? "The note this plugin follows. Nothing is detected: set "
                                         "the drop's root."
                                       : "Key lock and Follow bends for detection.");
        }
    } else if (popup.is_open()) {
        popup.set_open(false);
    }

    for (const SourceOption& option : kSourceOptions) {
        block.place(page::framed_text_size(option.label, kHeaderText));
        if (ui::selectable_label(option.label, source == option.source, kHeaderText)) {
            source = option.source;
        }
        page::tooltip_on_hover(option.hover);
    }
    const char* title = "PITCH FROM";
    block.place(page::text_size(title, ui::FontFamily::Regular, kCaptionText));
    caption(title);
}

void key_lock_panel(bool note_source, dsp::Pitch& pitch) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, window->DC.CursorPos.x + 220.0f);
    if (note_source) {
        note_picker(pitch, true);
        return;
    }
    caption("KEY LOCK");
    key_lock_selector(pitch.scale);
    if (pitch.scale != dsp::Scale::Off) {
        page::vspace(4.0f);
        caption("ROOT");
        note_picker(pitch, false);
    }
    page::vspace(6.0f);
    {
        // A box of the size of the text, as the kit's other small marks.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(1.0f, 1.0f));
        const ui::TabStop tab_stop;
        ui::checkbox("Follow bends", pitch.bends);
        ImGui::PopStyleVar();
        page::popup_tooltip_on_hover(
            "Retune on every bend and switch notes within 10 ms. Fast, but it flickers on growls. "
            "Off holds each note until a new one is clear.");
    }
}

void key_lock_selector(dsp::Scale& scale) {
    constexpr float kText = 12.0f;
    page::Row row(page::framed_text_size("off", kText).y);
    for (const ScaleOption& option : kScaleOptions) {
        row.place(page::framed_text_size(option.label, kText).y);
        if (ui::selectable_label(option.label, scale == option.scale, kText)) scale = option.scale;
        page::popup_tooltip_on_hover(option.hover);
    }
}

void note_picker(dsp::Pitch& pitch, bool octave_row_shown) {
    const int pitch_class = pitch.note % 12;
    const int octave_base = pitch.note - pitch_class;
    note_grid_row(pitch_class, pitch.note, octave_base, 0, 5);
    note_grid_row(pitch_class, pitch.note, octave_base, 6, 11);
    if (octave_row_shown) octave_row(pitch.note);
}

void note_grid_row(int pitch_class, uint8_t& note, int octave_base, int first, int last) {
    const ImVec2 box(30.0f, 22.0f);
    page::Row row(box.y);
    for (int i = first; i <= last; ++i) {
        row.place(box.y);
        if (page::boxed_selectable(dsp::SHARP_NOTE_NAMES[size_t(i)], i == pitch_class,
                                   ui::BODY_TEXT_SIZE, box)
                .clicked) {
            note = uint8_t(std::clamp(octave_base + i, 12, 72));
        }
    }
}

void octave_row(uint8_t& note) {
    const float button_height = page::framed_text_size("+", ui::BODY_TEXT_SIZE).y;
    page::Row row(button_height);
    row.place(page::text_size("OCTAVE", ui::FontFamily::Regular, kCaptionText).y);
    caption("OCTAVE");
    row.place(button_height);
    if (page::text_button(kMinus, ui::BODY_TEXT_SIZE).clicked && note > 23) note = uint8_t(note - 12);
    char octave[8];
    std::snprintf(octave, sizeof octave, "%d", int(note / 12) - 1);
    row.place(page::text_size(octave, ui::FontFamily::Monospace, 12.0f).y);
    ui::label(octave, 12.0f, ui::Palette::text_bright, ui::FontFamily::Monospace);
    row.place(button_height);
    if (page::text_button("+", ui::BODY_TEXT_SIZE).clicked && note + 12 <= 72) note = uint8_t(note + 12);
    const std::string name = dsp::note_name(note);
    row.place(page::text_size(name, ui::FontFamily::Regular, ui::BODY_TEXT_SIZE).y);
    ui::label(name.c_str(), ui::BODY_TEXT_SIZE, ui::Palette::accent);
}

}  // namespace velto
