#pragma once
// The one record of every engine setting. A plain value: copied freely, owns no memory. Its member
// initialisers are the defaults, and Settings::defaults() is the one place anyone reads them from.

#include "plugins/common/dsp/notes.h"
#include "plugins/common/dsp/result.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velto {

inline constexpr size_t MAX_STEPS = 16;

// Which random sequence a note gets.
enum class Seed : uint8_t {
    SameEveryNote = 0,  // key 0 for every note: identical notes, identical randomness
    Free = 1,           // key = running count of note onsets
};

// Where the followed note comes from; the note follower and the engine share one type.
using dsp::Source;

struct Settings {
    // Per-step grit switch.
    std::array<bool, MAX_STEPS> grit = {true, true, true, true, true, true, true, true,
                                        true, true, true, true, true, true, true, true};
    // Per-step level of the cycle, -24..0 dB.
    std::array<float, MAX_STEPS> gains = {0.0f, -14.0f, -5.0f, -14.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                          0.0f, 0.0f,   0.0f,  0.0f,   0.0f, 0.0f, 0.0f, 0.0f};
    size_t steps = 4;               // pattern length, 1..16
    float edge = 15.0f;             // % of a cycle, 5..50: crossfade to the next step's level
    float level_jitter = 1.0f;      // dB, 0..6
    float time_jitter = 3.0f;       // % of the period, 0..10
    float grit_level = -9.0f;       // dB relative to the input level, -60..0; -60 is off
    float tone = 12.0f;             // grit high-pass cutoff in multiples of the note, 4..64
    float position = 10.0f;         // % of a cycle, 0..100: where the burst starts
    float length = 12.0f;           // % of a cycle, 2..50: burst length
    float gate = -42.0f;            // dB, -60..-20: the note follower's level gate
    float mix = 100.0f;             // %, 0..100: shaped against delayed dry
    float output = 0.0f;            // dB, -12..12
    dsp::Pitch pitch;               // follow bends, key lock, fixed or root note
    Seed seed = Seed::SameEveryNote;
    bool snap = true;               // snap the followed note to whole semitones
    bool bypass = false;            // crossfade to the delayed dry signal
    Source source = Source::Audio;

    static Settings defaults() { return Settings{}; }

    // The first failure in this order: "Note out of range", "non-finite setting",
    // "setting out of range". No side effect, no allocation: safe on the audio thread.
    dsp::Status validate() const;

    // A preset's step levels: every gain to 0 dB, then the first min(size, 16) levels copied
    // unclamped and steps set to that count (1 for an empty slice). Nothing else changes.
    void set_pattern(std::span<const float> levels_db);

    bool operator==(const Settings&) const = default;
};

// JSON forms. Seed and Source are their variant names; Settings is an object with one key per field
// under the field's name ("grit", "gains", ... "source"), every key required, no other allowed;
// "pitch" is the Pitch form of the DSP library. A non-finite number is written as null, which
// does not read back. The readers change nothing on failure and return the static text of what
// they expected: "struct Settings", "enum Seed", "enum Source", "field identifier",
// "variant identifier", or a text of the Pitch reader for the "pitch" field.
nlohmann::json write_json(Seed seed);
nlohmann::json write_json(Source source);
nlohmann::json write_json(const Settings& settings);
dsp::Result<Seed> read_seed_json(const nlohmann::json& value);
dsp::Result<Source> read_source_json(const nlohmann::json& value);
dsp::Result<Settings> read_settings_json(const nlohmann::json& value);

}  // namespace velto
