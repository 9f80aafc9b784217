#pragma once
// Note names and the small value types through which a followed note travels: the pitch-source
// record, the key-lock scale, one note decision, and the sink that sounds the decisions.
// Notes are MIDI numbers, 69 = A4 = 440 Hz, 12 to the octave, note 60 = C4 and note 0 = C-1.

#include "plugins/common/dsp/result.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dsp {

inline constexpr std::array<const char*, 12> SHARP_NOTE_NAMES = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
inline constexpr std::array<const char*, 12> FLAT_NOTE_NAMES = {
    "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

// Pitch-class name followed by the octave note / 12 - 1, with nothing between: 61 -> "C#4",
// 255 -> "D#20", 0 -> "C-1". Every 8-bit value is accepted.
std::string note_name(uint8_t note);
std::string note_name_spelled(uint8_t note, bool flats);

// The inverse of the naming functions, more lenient about case and spelling ("db4", "Bb-1",
// "c04", surrounding Unicode white space); nothing for any malformed text or a note outside 0..127.
std::optional<uint8_t> parse_note_name(std::string_view text);

// Key lock of the note follower.
enum class Scale : uint8_t {
    Off = 0,       // detected notes are used as they are
    Minor = 1,     // snapped to the natural minor scale on the root
    Major = 2,     // snapped to the major scale on the root
    RootOnly = 3,  // snapped to the root's pitch class in any octave
};

// Where the followed note comes from.
enum class Source : uint8_t {
    Audio = 0,  // detected in the incoming audio
    Midi = 1,   // MIDI or CLAP note events
    Note = 2,   // the fixed note of the pitch-source record
};

inline constexpr uint8_t PITCH_NOTE_MIN = 12;
inline constexpr uint8_t PITCH_NOTE_MAX = 72;

// The pitch-source record of the engine settings.
struct Pitch {
    bool bends = false;          // the followed note glides with the detected pitch
    Scale scale = Scale::Off;    // key lock
    uint8_t note = 29;           // F1: the fixed note, and the key lock's root (pitch class only)

    // "Note out of range" when note lies outside 12..72; bends and scale play no part.
    Status validate() const;

    bool operator==(const Pitch&) const = default;
};

enum class NoteChangeKind : uint8_t {
    NewNote = 0,      // a note starts here, with an onset
    PitchUpdate = 1,  // the sounding note's pitch moves, without an onset
};

// One note decision of the note follower.
struct NoteChange {
    NoteChangeKind kind = NoteChangeKind::NewNote;
    bool legato = false;  // informational only: no sink reads it
    float note = 0.0f;    // fractional MIDI note number

    bool operator==(const NoteChange&) const = default;
};

// One stereo frame; a mono engine carries 0 on the right.
struct Frame {
    float left = 0.0f;
    float right = 0.0f;

    bool operator==(const Frame&) const = default;
};

// Whoever sounds the followed note. The note follower is a template over its sink, so the binding
// costs no indirect call per sample. Per input sample it calls on_note once for every decision
// taken at that sample (none, one or several, in order), then process exactly once with the frame
// delayed by its latency and the active flag; process returns the output frame.
template <class S>
concept NoteSink = requires(S& sink, NoteChange change, float left, float right, bool active) {
    { sink.on_note(change) } -> std::same_as<void>;
    { sink.process(left, right, active) } -> std::same_as<Frame>;
};

// JSON forms. Scale is its variant name ("Off", "Minor", "Major", "RootOnly"); Pitch is the object
// {"bends": bool, "scale": Scale, "note": 0..255}, every key required, no other key allowed.
// The readers change nothing on failure and return the static text of what they expected:
// "enum Scale", "variant identifier", "struct Pitch" or "field identifier".
nlohmann::json write_json(Scale scale);
nlohmann::json write_json(const Pitch& pitch);
Result<Scale> read_scale_json(const nlohmann::json& value);
Result<Pitch> read_pitch_json(const nlohmann::json& value);

}  // namespace dsp
