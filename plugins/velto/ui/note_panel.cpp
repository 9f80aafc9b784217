/*
 * Fills the NOTE card from a copy of the engine's last Snapshot: the note name, the frequency and
 * the cycle length as text, the input and output meters, the seed selector and the snap checkbox.
 * Edits go straight into the frame's Settings, and help text goes into EditorState::help. The text
 * helpers read only the Snapshot, and a frequency above zero is their test for having any note at
 * all.
 */
#include "plugins/velto/ui/note_panel.h"

#include "plugins/common/dsp/notes.h"
#include "plugins/common/ui/palette.h"
#include "plugins/common/ui/theme.h"
#include "plugins/common/ui/widgets.h"
#include "plugins/velto/ui/editor_body.h"
#include "plugins/velto/ui/page_widgets.h"

#include <array>
#include <charconv>

namespace velto {
namespace {

// One decimal, a dot as the separator, whatever the C locale.
std::string one_decimal(float value) {
    char digits[64];
    // Sixty-four chars hold the longest fixed-notation float: 39 integer digits, a sign and ".d".
    const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1).ptr;
    return std::string(digits, end);
}

// A zero, negative or NaN frequency counts as no note.
bool has_frequency(const Snapshot& snapshot) { return snapshot.frequency_hz > 0.0f; }

struct SeedOption {
    const char* label;
    Seed seed;
    const char* help;
};
constexpr std::array<SeedOption, 2> kSeedOptions = {{
    {"SAME EVERY NOTE", Seed::SameEveryNote, SEED_SAME_HELP},
    {"FREE", Seed::Free, SEED_FREE_HELP},
}};

}  // namespace

std::string note_name_text(const Snapshot& snapshot) {
    // The name is shown only while the note is shown and a frequency exists; otherwise a dash.
    if (snapshot.note_shown && has_frequency(snapshot)) return dsp::note_name(snapshot.note);
    return "\xE2\x80\x94";  // U+2014
}

ImU32 note_name_color(const Snapshot& snapshot) {
    return snapshot.note_shown ? ui::Palette::text_bright : ui::Palette::text_faint;
}

std::string frequency_text(const Snapshot& snapshot) {
    if (!has_frequency(snapshot)) return "no note yet";
    const std::string hz = one_decimal(snapshot.frequency_hz) + " Hz";
    // With a frequency but no shown note, the last one is reported as held, for example "holding
    // 220.0 Hz".
    return snapshot.note_shown ? hz : "holding " + hz;
}

std::string cycle_length_text(const Snapshot& snapshot) {
    if (!has_frequency(snapshot)) return {};
    // A period in milliseconds is 1000 / f; at 55 Hz that is 18.18, printed as "18.2 ms".
    return "one cycle = " + one_decimal(1000.0f / snapshot.frequency_hz) + " ms";
}

void seed_selector(Seed& seed, std::string& help) {
    constexpr float kText = 12.0f;
    // Both options use the same text size, so FREE's frame height serves for the whole row.
    page::Row row(page::framed_text_size("FREE", kText).y);
    for (const SeedOption& option : kSeedOptions) {
        row.place(page::framed_text_size(option.label, kText).y);
        // Clicking the option that is already selected leaves the seed unchanged.
        if (ui::selectable_label(option.label, seed == option.seed, kText)) seed = option.seed;
        // Called right after each option, so it reads that option's hover state.
        show_help_on_hover(help, option.help);
    }
}

void note_panel(Settings& settings, EditorState& state) {
    const Snapshot snapshot = state.snapshot;
    ui::section_label("NOTE");
    const std::string name = note_name_text(snapshot);
    ui::label(name.c_str(), 54.0f, note_name_color(snapshot), ui::FontFamily::Medium);
    const std::string frequency = frequency_text(snapshot);
    ui::label(frequency.c_str(), 13.0f, ui::Palette::text_dim);
    // Same test as cycle_length_text, so no empty label is drawn.
    if (has_frequency(snapshot)) {
        const std::string cycle = cycle_length_text(snapshot);
        ui::label(cycle.c_str(), 12.0f, ui::Palette::text_faint);
    }
    page::vspace(10.0f);
    ui::level_meter("IN", snapshot.input_db, ui::Palette::meter_in, 110.0f);
    ui::level_meter("OUT", snapshot.output_db, ui::Palette::accent, 110.0f);
    page::vspace(10.0f);
    ui::section_label("RANDOM");
    seed_selector(settings.seed, state.help);
    page::vspace(6.0f);
    {
        page::FontScope font(ui::FontFamily::Regular, 12.0f);
        // The box as tall as the text, as the kit's other small marks.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(1.0f, 1.0f));
        const ui::TabStop tab_stop;
        ui::checkbox("Snap to semitone", settings.snap);
        ImGui::PopStyleVar();
    }
    // After the block, the last item is the checkbox, so its hover or focus sets the snap help.
    show_help_on_hover(state.help, SNAP_HELP);
}

}  // namespace velto
