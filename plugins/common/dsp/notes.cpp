/*
 * Converts between MIDI note numbers and their text names, and reads and writes the JSON forms of
 * Scale and Pitch. Parsing trims Unicode white space and splits the text at its first minus sign
 * or digit. The part before the split is read as a pitch class and the rest as a signed octave,
 * and the two combine as 12 * (octave + 1) + class. Naming picks the sharp or flat table and
 * appends note / 12 - 1. The JSON readers check each value's type before every access and stop at
 * the first failure with one static message.
 */
#include "plugins/common/dsp/notes.h"

#include "plugins/common/dsp/json_values.h"

#include <cstddef>

namespace dsp {
namespace {

constexpr const char* kNoteOutOfRange = "Note out of range";
constexpr const char* kExpectPitch = "struct Pitch";
constexpr const char* kExpectScale = "enum Scale";

constexpr std::array<const char*, 4> kScaleNames = {"Off", "Minor", "Major", "RootOnly"};

// Byte length of a Unicode White_Space character starting at text[i], 0 if there is none there.
// The text is UTF-8; every White_Space character is 1 to 3 bytes long.
size_t white_space_at(std::string_view text, size_t i) {
    // Positions past the end read as byte 0, which matches no test, so a multi-byte form cut off
    // by the end of the text counts as no white space.
    auto byte = [&](size_t k) { return i + k < text.size() ? uint8_t(text[i + k]) : uint8_t(0); };
    const uint8_t b0 = byte(0);
    if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
    if (b0 == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;  // U+0085, U+00A0
    if (b0 == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;    // U+1680
    if (b0 == 0xE2 && byte(1) == 0x80) {
        const uint8_t b2 = byte(2);
        // U+2000..U+200A, U+2028, U+2029, U+202F
        if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;
    }
    if (b0 == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
    if (b0 == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
    return 0;
}

std::string_view trim_white_space(std::string_view text) {
    // n is set inside the condition, so each step removes exactly the length of the character just
    // matched.
    for (size_t n; !text.empty() && (n = white_space_at(text, 0)) > 0;) text.remove_prefix(n);
    // A White_Space character at the end starts 1 to 3 bytes before it.
    bool trimmed = true;
    while (trimmed && !text.empty()) {
        trimmed = false;
        // A match must have length exactly n, so the character found ends at the text's end;
        // starts 1, 2, then 3 bytes back are tried in that order.
        for (size_t n = 1; n <= 3 && n <= text.size(); ++n) {
            if (white_space_at(text, text.size() - n) == n) {
                text.remove_suffix(n);
                trimmed = true;
                break;
            }
        }
    }
    return text;
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::optional<int> pitch_class_of(std::string_view name) {
    // Indexed by letter - 'A': 'A' gives 9, 'C' gives 0 and 'G' gives 7.
    constexpr std::array<int, 7> kLetterClass = {9, 11, 0, 2, 4, 5, 7};  // A..G
    if (name.empty() || name.size() > 2) return std::nullopt;
    const char letter = ascii_upper(name[0]);
    if (letter < 'A' || letter > 'G') return std::nullopt;
    const int natural = kLetterClass[size_t(letter - 'A')];
    if (name.size() == 1) return natural;
    const char accidental = ascii_upper(name[1]);
    // '#' raises by one and 'b' in either case lowers by one. E#, B#, Cb and Fb are refused, so
    // the class always stays within 0..11.
    if (accidental == '#' && letter != 'E' && letter != 'B') return natural + 1;
    if (accidental == 'B' && letter != 'C' && letter != 'F') return natural - 1;
    return std::nullopt;
}

// A signed 32-bit decimal: an optional minus, then one or more digits and nothing else.
std::optional<int32_t> parse_octave(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // The limit is 2^31 for a negative value and 2^31 - 1 otherwise, so "-2147483648" parses and
    // "2147483648" does not. Checking after every digit keeps the 64-bit accumulator from
    // overflowing.
    const int64_t limit = negative ? int64_t(1) << 31 : (int64_t(1) << 31) - 1;
    int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) return std::nullopt;
    }
    return int32_t(negative ? -magnitude : magnitude);
}

}  // namespace

std::string note_name(uint8_t note) { return note_name_spelled(note, false); }

std::string note_name_spelled(uint8_t note, bool flats) {
    const auto& names = flats ? FLAT_NOTE_NAMES : SHARP_NOTE_NAMES;
    std::string name = names[note % 12];
    // The octave is computed as a signed int. Note 0 gives -1 and 255 gives 20; note 61 with flats
    // gives "Db" from 61 % 12 = 1 and 4 from 61 / 12 - 1, so "Db4".
    name += std::to_string(int(note / 12) - 1);
    return name;
}

std::optional<uint8_t> parse_note_name(std::string_view text) {
    text = trim_white_space(text);
    // split 0 means there is no letter, and npos means there is no octave. Example: "Bb-1" splits
    // at 2, giving class 10 and octave -1, so the note is 12 * 0 + 10 = 10.
    const size_t split = text.find_first_of("-0123456789");
    if (split == std::string_view::npos || split == 0) return std::nullopt;
    const std::optional<int> pitch_class = pitch_class_of(text.substr(0, split));
    const std::optional<int32_t> octave = parse_octave(text.substr(split));
    if (!pitch_class || !octave) return std::nullopt;
    // The sum is in 64 bits because the octave may be any int32; "C99" gives 12 * 100 = 1200,
    // which is refused below.
    const int64_t note = 12 * (int64_t(*octave) + 1) + *pitch_class;
    if (note < 0 || note > 127) return std::nullopt;
    return uint8_t(note);
}

Status Pitch::validate() const {
    if (note < PITCH_NOTE_MIN || note > PITCH_NOTE_MAX) return Error{kNoteOutOfRange};
    return {};
}

nlohmann::json write_json(Scale scale) { return json_values::write_variant(scale, kScaleNames); }

nlohmann::json write_json(const Pitch& pitch) {
    nlohmann::json object = nlohmann::json::object();
    object["bends"] = pitch.bends;
    object["scale"] = write_json(pitch.scale);
    object["note"] = pitch.note;
    return object;
}

Result<Scale> read_scale_json(const nlohmann::json& value) {
    return json_values::read_variant<Scale>(value, kScaleNames, kExpectScale);
}

Result<Pitch> read_pitch_json(const nlohmann::json& value) {
    if (!value.is_object()) return Error{kExpectPitch};
    Pitch pitch;
    bool seen_bends = false, seen_scale = false, seen_note = false;
    // Any key other than the three stops reading with EXPECT_FIELD. A bad scale passes the scale
    // reader's own message through unchanged.
    for (const auto& [key, field] : value.items()) {
        if (key == "bends") {
            if (!field.is_boolean()) return Error{kExpectPitch};
            pitch.bends = field.get<bool>();
            seen_bends = true;
        } else if (key == "scale") {
            const Result<Scale> scale = read_scale_json(field);
            if (!scale) return Error{scale.error()};
            pitch.scale = *scale;
            seen_scale = true;
        } else if (key == "note") {
            const std::optional<uint64_t> note = json_values::read_whole(field);
            // read_whole refuses negatives and non-integers, and values above 255 would not fit
            // the byte. 0..255 are accepted here even where validate() would reject them.
            if (!note || *note > 255) return Error{kExpectPitch};
            pitch.note = uint8_t(*note);
            seen_note = true;
        } else {
            return Error{json_values::EXPECT_FIELD};
        }
    }
    // All three keys are required. The Pitch is built locally, so any failure leaves the caller's
    // data untouched.
    if (!seen_bends || !seen_scale || !seen_note) return Error{kExpectPitch};
    return pitch;
}

}  // namespace dsp
