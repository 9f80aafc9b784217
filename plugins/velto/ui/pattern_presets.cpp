/*
 * Builds the controls card's pattern row inside one page::Row: a PATTERN caption, one selectable
 * per preset, then a STEPS caption with a minus button, the count and a plus button. A preset
 * shows as selected when the settings match it exactly, and clicking one writes its gains through
 * set_pattern. The two buttons keep settings.steps between 1 and 16.
 */
#include "plugins/velto/ui/pattern_presets.h"

#include "plugins/common/ui/palette.h"
#include "plugins/common/ui/widgets.h"
#include "plugins/velto/ui/editor_body.h"
#include "plugins/velto/ui/page_widgets.h"

#include <algorithm>
#include <charconv>

namespace velto {

bool preset_selected(const PatternPreset& preset, const Settings& settings) {
    // Gains past the preset's length are not compared; only the count and the preset's own gains
    // must match, with exact float equality.
    if (settings.steps != preset.gains.size()) return false;
    for (size_t i = 0; i < preset.gains.size(); ++i) {
        if (!(settings.gains[i] == preset.gains[i])) return false;
    }
    return true;
}

std::string steps_text(size_t steps) {
    // 24 bytes hold any size_t in decimal, which needs at most 20 digits.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, steps).ptr;
    std::string text(digits, end);
    // e.g. 7 becomes " 7"; counts of two or more digits are left as they are.
    if (text.size() < 2) text.insert(0, 2 - text.size(), ' ');
    return text;
}

void pattern_preset_row(Settings& settings, EditorState& state) {
    constexpr float kSelectableText = 13.0f;
    constexpr float kStepText = 14.0f;
    const char* minus_text = "\xE2\x88\x92";  // U+2212, the minus sign
    const float button_height = page::framed_text_size("+", kStepText).y;
    const float preset_height = page::framed_text_size("Off", kSelectableText).y;
    const float caption_height = page::text_size("PATTERN", ui::FontFamily::Regular, 11.0f).y;
    // The whole row uses one height, the taller of the buttons and the labels, so every item is
    // centred on the same middle.
    page::Row row(std::max(button_height, preset_height));

    row.place(caption_height);
    ui::section_label("PATTERN");
    for (const PatternPreset& preset : PATTERN_PRESETS) {
        const bool selected = preset_selected(preset, settings);
        row.place(preset_height);
        // Copied so that c_str() gives a null-terminated string, which a string_view need not be.
        const std::string name(preset.name);
        if (ui::selectable_label(name.c_str(), selected, kSelectableText)) {
            settings.set_pattern(preset.gains);
        }
        show_help_on_hover(state.help, preset.help);
    }
    // 24 px on top of the spacing separates STEPS from the presets.
    row.place(caption_height, 24.0f);
    ui::section_label("STEPS");
    row.place(button_height);
    // The >= 2 check keeps at least one step.
    if (page::text_button(minus_text, kStepText).clicked && settings.steps >= 2) settings.steps -= 1;
    show_help_on_hover(state.help, STEPS_HELP);
    // The count stands right-aligned in the room of the widest one, so that "+" keeps its place
    // whatever the count (a space is narrower than a digit).
    const std::string count = steps_text(settings.steps);
    const ImVec2 count_size = page::text_size(count, ui::FontFamily::Regular, kStepText);
    float room = 0.0f;
    for (size_t steps = 1; steps <= MAX_STEPS; ++steps) {
        room = std::max(room, page::text_size(steps_text(steps), ui::FontFamily::Regular, kStepText).x);
    }
    row.place(count_size.y);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // e.g. a room of 16 px and a count 12 px wide start the label 4 px right of the slot's left
    // edge.
    ImGui::SetCursorScreenPos(ImVec2(at.x + room - count_size.x, at.y));
    ui::label(count.c_str(), kStepText, ui::Palette::text_bright);
    // Back to the slot's left, so that the Dummy gives the item the full room width; the Row reads
    // the Dummy's right edge to place "+".
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(room, count_size.y));
    row.place(button_height);
    // The <= 15 check caps the count at 16.
    if (page::text_button("+", kStepText).clicked && settings.steps <= 15) settings.steps += 1;
    show_help_on_hover(state.help, STEPS_HELP);
}

}  // namespace velto
