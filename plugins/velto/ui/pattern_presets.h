#pragma once
// The first row of the controls card: six ready-made level patterns and the step count.

#include "plugins/velto/core/settings.h"
#include "plugins/velto/ui/editor_state.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace velto {

struct PatternPreset {
    std::string_view name;
    std::string_view help;
    std::span<const float> gains;  // 1 to 8 step levels in dB; the count is the preset's steps
};

namespace detail {
inline constexpr float kOff[] = {0.0f};
inline constexpr float kDouble[] = {0.0f, -9.0f};
inline constexpr float kTriple[] = {0.0f, -12.0f, -12.0f};
inline constexpr float kFry[] = {0.0f, -14.0f, -5.0f, -14.0f};
inline constexpr float kGallop[] = {0.0f, -18.0f, 0.0f, -18.0f, -18.0f, -18.0f};
inline constexpr float kStutter[] = {0.0f, 0.0f, -24.0f, -24.0f, 0.0f, -24.0f, -24.0f, -24.0f};
}  // namespace detail

inline constexpr std::array<PatternPreset, 6> PATTERN_PRESETS = {{
    {"Off", "Every cycle at full level.", detail::kOff},
    {"Double", "Every second cycle quieter: a sub-octave growl.", detail::kDouble},
    {"Triple", "One loud cycle, two quiet: a growl an octave and a fifth down.", detail::kTriple},
    {"Fry", "Uneven four-cycle pattern: vocal-fry rattle.", detail::kFry},
    {"Gallop", "Loud, quiet, loud, then three quiet: a rolling gallop.", detail::kGallop},
    {"Stutter", "Bursts of cycles with gaps: a gated stutter.", detail::kStutter},
}};

inline constexpr const char* STEPS_HELP =
    "Pattern length in cycles. 2 makes a sub-octave, 3 an octave and a fifth down.";

// The step count matches the preset's length and each of its gains matches exactly.
bool preset_selected(const PatternPreset& preset, const Settings& settings);

// The step count right-aligned in two characters: " 7", "16".
std::string steps_text(size_t steps);

// Draws the presets and the step control in the current row and applies clicks. Main thread.
void pattern_preset_row(Settings& settings, EditorState& state);

}  // namespace velto
