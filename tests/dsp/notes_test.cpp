/*
 * Tests note naming and parsing, `Pitch` defaults, validation and one-byte layout, and the
 * `NoteSink` concept. It also tests JSON writing and reading of `Scale` and `Pitch`, including the
 * error text a failed read reports. `RecordingSink` and `drive` model how a sink is handed note
 * changes and then one frame. The note number to name mapping puts note 60 at C4.
 */
#include "plugins/common/dsp/notes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using dsp::NoteChange;
using dsp::NoteChangeKind;
using dsp::Pitch;
using dsp::Scale;

// Octave is note/12 − 1 and the letter comes from note%12. Bytes past 127 keep counting, so 255 =
// 21·12 + 3 gives D#20. `note_name` uses sharps, and natural notes read the same in both
// spellings.
TEST(NoteName, NamesEveryByteWithSharpsOrFlats) {
    struct Case {
        uint8_t note;
        const char* sharp;
        const char* flat;
    };
    const Case cases[] = {
        {0, "C-1", "C-1"},   {1, "C#-1", "Db-1"}, {11, "B-1", "B-1"}, {12, "C0", "C0"},
        {29, "F1", "F1"},    {60, "C4", "C4"},    {61, "C#4", "Db4"}, {70, "A#4", "Bb4"},
        {127, "G9", "G9"},   {255, "D#20", "Eb20"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dsp::note_name(c.note), c.sharp) << "note " << int(c.note);
        EXPECT_EQ(dsp::note_name_spelled(c.note, false), c.sharp) << "note " << int(c.note);
        EXPECT_EQ(dsp::note_name_spelled(c.note, true), c.flat) << "note " << int(c.note);
    }
}

// Every MIDI note in both spellings must parse back to itself.
TEST(NoteName, RoundTripsThroughParseForEveryMidiNote) {
    for (int note = 0; note <= 127; ++note) {
        for (const bool flats : {false, true}) {
            const std::string name = dsp::note_name_spelled(uint8_t(note), flats);
            EXPECT_EQ(dsp::parse_note_name(name), std::optional<uint8_t>(uint8_t(note))) << name;
        }
    }
}

TEST(ParseNoteName, ReadsNamesInAnyCaseAndSpelling) {
    struct Case {
        std::string text;
        int note;
    };
    // Letter and accidental are read in any case. Leading zeros in the octave are allowed, and
    // ASCII or Unicode space around the name is trimmed. "C-0" reads as octave 0, giving 12.
    const std::vector<Case> cases = {
        {"F1", 29},
        {"  a#2 ", 46},
        {"Bb-1", 10},
        {"db4", 61},
        {"DB4", 61},
        {"dB4", 61},
        {"Db4", 61},
        {"ab0", 20},
        {"c04", 60},
        {"C-1", 0},
        {"G9", 127},
        {"C0000000004", 60},
        {"\tF1\n", 29},
        {"\xC2\xA0" "F1" "\xE3\x80\x80", 29},      // no-break space, ideographic space
        {"\xE2\x80\x89" "E2" "\xE2\x80\xA8", 40},  // thin space, line separator
        {"C-0", 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dsp::parse_note_name(c.text), std::optional<uint8_t>(uint8_t(c.note)))
            << "text '" << c.text << "'";
    }
}

TEST(ParseNoteName, RejectsMalformedOrOutOfRangeTexts) {
    // Rejected: no octave, space inside the name, unknown letters, sharps or flats that cross a
    // letter (E#, Cb, Fb, B#), a plus sign, double accidentals and decimals. Also rejected are
    // notes outside 0–127 (G#9 would be 128), octaves whose note number or value overflows a
    // 32-bit int, and non-ASCII bytes in the name.
    const std::vector<std::string> texts = {
        "",      "C",     "C 4",  "H2",   "E#3",   "Cb3",  "Fb2",   "B#1",  "C+4",
        "#4",    "-1",    "C--1", "C4.0", "G#9",   "C-2",  "C357913941",    "C2147483648",
        "Dbb4",  "C#b4",  "   ",  "C-",   "4",     "C4x",  "C\xC2\xA0" "4", "\xC3\x89" "4",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(dsp::parse_note_name(text), std::nullopt) << "text '" << text << "'";
    }
}

TEST(Pitch, DefaultsToF1WithoutBendsOrKeyLock) {
    const Pitch pitch;
    EXPECT_FALSE(pitch.bends);
    EXPECT_EQ(pitch.scale, Scale::Off);
    // Note 29 is F1.
    EXPECT_EQ(pitch.note, 29);
    EXPECT_TRUE(pitch.validate().ok());
}

TEST(Pitch, ValidatesOnlyTheNoteRange) {
    struct Case {
        uint8_t note;
        bool ok;
    };
    // Only notes 12 through 72 inclusive pass, whatever the bends flag and scale. Failures always
    // carry the same message.
    const Case cases[] = {{0, false}, {11, false}, {12, true}, {40, true},
                          {72, true}, {73, false}, {255, false}};
    for (const Case& c : cases) {
        for (const bool bends : {false, true}) {
            for (const Scale scale : {Scale::Off, Scale::Minor, Scale::Major, Scale::RootOnly}) {
                const dsp::Status status = Pitch{bends, scale, c.note}.validate();
                EXPECT_EQ(status.ok(), c.ok) << "note " << int(c.note);
                if (!c.ok) {
                    EXPECT_STREQ(status.error(), "Note out of range") << "note " << int(c.note);
                }
            }
        }
    }
}

TEST(NoteTypes, HaveTheirOneByteValues) {
    EXPECT_EQ(uint8_t(Scale::Off), 0);
    EXPECT_EQ(uint8_t(Scale::Minor), 1);
    EXPECT_EQ(uint8_t(Scale::Major), 2);
    EXPECT_EQ(uint8_t(Scale::RootOnly), 3);
    EXPECT_EQ(uint8_t(NoteChangeKind::NewNote), 0);
    EXPECT_EQ(uint8_t(NoteChangeKind::PitchUpdate), 1);
    // Pitch packs its flag, scale and note into three single bytes.
    static_assert(sizeof(Pitch) == 3);
    static_assert(sizeof(Scale) == 1);
}

// A sink that records what it is given, as the note follower's callers will see it.
struct RecordingSink {
    std::vector<NoteChange> changes;
    int frames = 0;
    void on_note(NoteChange change) { changes.push_back(change); }
    dsp::Frame process(float left, float right, bool active) {
        ++frames;
        return {active ? left * 2.0f : left, right};
    }
};
// The concept needs both `on_note` and a `process` that returns a `Frame`. The two types below
// each lack one of these.
static_assert(dsp::NoteSink<RecordingSink>);

struct NoProcess {
    void on_note(NoteChange) {}
};
static_assert(!dsp::NoteSink<NoProcess>);

struct WrongFrame {
    void on_note(NoteChange) {}
    float process(float, float, bool) { return 0.0f; }
};
static_assert(!dsp::NoteSink<WrongFrame>);

// Stands in for the note follower's per-sample hand-over.
template <dsp::NoteSink Sink>
dsp::Frame drive(Sink& sink, const std::vector<NoteChange>& changes, dsp::Frame frame, bool active) {
    for (const NoteChange& change : changes) sink.on_note(change);
    return sink.process(frame.left, frame.right, active);
}

TEST(NoteSink, TakesSeveralNotesBeforeOneFrame) {
    RecordingSink sink;
    const std::vector<NoteChange> changes = {{NoteChangeKind::NewNote, false, 40.0f},
                                             {NoteChangeKind::NewNote, false, 43.0f}};
    // Expected output: left 0.25·2 = 0.5 because active is true, right unchanged.
    const dsp::Frame out = drive(sink, changes, {0.25f, -0.5f}, true);
    EXPECT_EQ(sink.changes, changes);
    EXPECT_EQ(sink.frames, 1);
    EXPECT_EQ(out, (dsp::Frame{0.5f, -0.5f}));
}

TEST(NoteJson, RoundTripsScaleAndPitch) {
    for (const Scale scale : {Scale::Off, Scale::Minor, Scale::Major, Scale::RootOnly}) {
        // A scale is written as its variant name and read back through the same type.
        const dsp::Result<Scale> read = dsp::read_scale_json(dsp::write_json(scale));
        ASSERT_TRUE(read.ok()) << int(scale);
        EXPECT_EQ(*read, scale);
    }
    const Pitch pitch{true, Scale::RootOnly, 72};
    // Keys appear in alphabetical order because nlohmann's default object is sorted. The round
    // trip goes through text to check the parsed form too.
    EXPECT_EQ(dsp::write_json(pitch).dump(), R"({"bends":true,"note":72,"scale":"RootOnly"})");
    const dsp::Result<Pitch> read = dsp::read_pitch_json(nlohmann::json::parse(dsp::write_json(pitch).dump()));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, pitch);
}

TEST(NoteJson, NamesWhatItExpectedOnFailure) {
    struct Case {
        const char* name;
        nlohmann::json value;
        const char* expected;
    };
    // Any failure inside the struct reports "struct Pitch": wrong top-level type, missing field,
    // wrong field type, or a note that is not a whole number in 0–255. An extra key reports "field
    // identifier". A non-string scale reports "enum Scale", and an unknown scale name reports
    // "variant identifier". Scale names are case-sensitive.
    const std::vector<Case> cases = {
        {"array", nlohmann::json::array(), "struct Pitch"},
        {"number", 3, "struct Pitch"},
        {"unknown key", {{"bends", false}, {"scale", "Off"}, {"note", 29}, {"root", 1}}, "field identifier"},
        {"missing note", {{"bends", false}, {"scale", "Off"}}, "struct Pitch"},
        {"bends not bool", {{"bends", 1}, {"scale", "Off"}, {"note", 29}}, "struct Pitch"},
        {"note too big", {{"bends", false}, {"scale", "Off"}, {"note", 256}}, "struct Pitch"},
        {"note negative", {{"bends", false}, {"scale", "Off"}, {"note", -1}}, "struct Pitch"},
        {"note fraction", {{"bends", false}, {"scale", "Off"}, {"note", 29.5}}, "struct Pitch"},
        {"scale number", {{"bends", false}, {"scale", 1}, {"note", 29}}, "enum Scale"},
        {"scale unknown", {{"bends", false}, {"scale", "Dorian"}, {"note", 29}}, "variant identifier"},
    };
    for (const Case& c : cases) {
        const dsp::Result<Pitch> read = dsp::read_pitch_json(c.value);
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_STREQ(read.error(), c.expected) << c.name;
    }
    EXPECT_STREQ(dsp::read_scale_json(nlohmann::json("off")).error(), "variant identifier");
    EXPECT_STREQ(dsp::read_scale_json(nlohmann::json()).error(), "enum Scale");
}

TEST(NoteJson, ReadsSignedStorageOfAWholeNote) {
    // Key order in the object does not matter, and the note is held as a signed integer here yet
    // still reads.
    const nlohmann::json value = {{"note", 40}, {"scale", "Minor"}, {"bends", false}};
    const dsp::Result<Pitch> read = dsp::read_pitch_json(value);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, (Pitch{false, Scale::Minor, 40}));
}

}  // namespace
