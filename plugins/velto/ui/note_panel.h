#pragma once
// The NOTE card's contents: the followed note and its frequency, the length of one cycle, the
// input and output meters, the random-sequence choice and Snap to semitone.

#include "plugins/velto/core/settings.h"
#include "plugins/velto/ui/editor_state.h"

#include <imgui.h>

#include <string>

namespace velto {

inline constexpr const char* SNAP_HELP = "Round the detected pitch. Turn it off for slides.";
inline constexpr const char* SEED_SAME_HELP =
    "Every note gets the same random sequence: identical notes sound identical.";
inline constexpr const char* SEED_FREE_HELP =
    "The random sequences keep running, so every note differs.";

// The shown note: its name while a note is held at a frequency above 0, else "—".
std::string note_name_text(const Snapshot& snapshot);
ImU32 note_name_color(const Snapshot& snapshot);
// "55.0 Hz", "holding 55.0 Hz" or "no note yet".
std::string frequency_text(const Snapshot& snapshot);
// "one cycle = 18.2 ms", or nothing when the frequency is not above 0.
std::string cycle_length_text(const Snapshot& snapshot);

// SAME EVERY NOTE and FREE in the current row. Main thread.
void seed_selector(Seed& seed, std::string& help);

// Draws the panel down the current column and applies its edits. Main thread.
void note_panel(Settings& settings, EditorState& state);

}  // namespace velto
