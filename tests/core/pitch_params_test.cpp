/*
 * Checks PitchParams, the note, key lock and follow-bends parameters. It covers their listing, how
 * read_pitch clamps stored values into a dsp::Pitch, note names in both directions, and the
 * gestures write_pitch sends. write() runs write_pitch against a real ParamTable and GestureQueue,
 * then drains the queue into Sent records, mapping each event back to its parameter id through the
 * table.
 */
#include "plugins/velto/core/pitch_params.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using velto::PitchParams;

TEST(PitchParams, ListsNoteScaleBendsAtTheirDefaults) {
    PitchParams pitch;
    const fw::ParamList list = pitch.parameter_list();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "note");
    EXPECT_EQ(list[1].id, "scale");
    EXPECT_EQ(list[2].id, "bends");
    for (const auto& entry : list) EXPECT_EQ(entry.group, "") << entry.id;
    EXPECT_EQ(list[0].param->name(), "Note");
    EXPECT_EQ(list[1].param->name(), "Key lock");
    EXPECT_EQ(list[2].param->name(), "Follow bends");
    // dsp::Pitch is {follow bends, scale, note}; the default note 29 shows as F1.
    EXPECT_EQ(pitch.read_pitch(), (dsp::Pitch{false, dsp::Scale::Off, 29}));
}

TEST(PitchParams, ReadPitchKeepsTheNoteInRange) {
    struct Case {
        int32_t stored_note;
        int32_t stored_scale;
        uint8_t note;
        dsp::Scale scale;
    };
    // The note is clamped to 12..72 and the scale to its four values. A stored note of 5 reads as
    // 12 and 200 as 72; a stored scale of 4 reads as Root only and −1 as Off.
    const Case cases[] = {
        {29, 2, 29, dsp::Scale::Major}, {5, 3, 12, dsp::Scale::RootOnly},
        {200, 4, 72, dsp::Scale::RootOnly},  {-7, -1, 12, dsp::Scale::Off},
    };
    for (const Case& c : cases) {
        PitchParams pitch;
        pitch.note.param().set_plain(c.stored_note);
        pitch.scale.param().set_plain(c.stored_scale);
        const dsp::Pitch read = pitch.read_pitch();
        EXPECT_EQ(read.note, c.note) << c.stored_note;
        EXPECT_EQ(read.scale, c.scale) << c.stored_scale;
    }
}

TEST(PitchParams, NoteTexts) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    // Names count C0 as note 12, so F#1 = 24 + 6 = 30. Flats and lower case are accepted, and
    // anything outside C0..C5 is refused.
    const Case parses[] = {
        {"F#1", 30}, {"c1", 24}, {"Gb1", 30}, {"gb1", 30}, {"C0", 12}, {"C5", 72},
        {"B-1", std::nullopt}, {"C#5", std::nullopt}, {"G#9", std::nullopt}, {"bass", std::nullopt},
    };
    for (const Case& c : parses) EXPECT_EQ(velto::note_param_parse(c.text), c.value) << c.text;
    EXPECT_EQ(velto::note_param_format(29), "F1");
    EXPECT_EQ(velto::note_param_format(72), "C5");
    EXPECT_EQ(velto::note_param_format(12), "C0");
    // Formatting does not apply the parameter's range: 300 comes out as G9, which is note 127.
    EXPECT_EQ(velto::note_param_format(300), "G9");

    PitchParams pitch;
    const fw::Param& note = pitch.note.param();
    EXPECT_EQ(note.text(note.default_normalized()), "F1");
    // The parameter's own parse trims the surrounding spaces.
    ASSERT_TRUE(note.parse(" F#1 ").has_value());
    EXPECT_EQ(note.preview_plain(*note.parse(" F#1 ")), 30.0);
    EXPECT_FALSE(note.parse("C#5").has_value());
    EXPECT_EQ(pitch.scale.param().text(1.0f), "Root only");
    EXPECT_EQ(pitch.bends.param().text(1.0f), "On");
}

struct Sent {
    fw::GestureEvent::Kind kind;
    std::string id;
    float normalized;
};

std::vector<Sent> write(const PitchParams& pitch, const dsp::Pitch& old_pitch,
                        const dsp::Pitch& new_pitch) {
    const fw::ParamTable table(pitch.parameter_list());
    fw::GestureQueue queue;
    fw::ParamSetter setter(table, queue);
    pitch.write_pitch(setter, old_pitch, new_pitch);
    std::vector<Sent> sent;
    while (const auto event = queue.try_pop()) {
        const size_t index = *table.index_of(event->id);
        sent.push_back({event->kind, table.entry(index).id, event->normalized});
    }
    return sent;
}

TEST(PitchParams, WritePitchSendsOneGesturePerChangedField) {
    using Kind = fw::GestureEvent::Kind;
    PitchParams pitch;
    const dsp::Pitch base{false, dsp::Scale::Off, 29};

    EXPECT_TRUE(write(pitch, base, base).empty());

    // Each changed field gets Begin, Set, End, with note before scale; bends is unchanged, so it
    // sends nothing.
    const auto both = write(pitch, base, {false, dsp::Scale::Major, 32});
    ASSERT_EQ(both.size(), 6u);
    const Kind order[] = {Kind::Begin, Kind::Set, Kind::End};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(both[i].kind, order[i % 3]) << i;
        EXPECT_EQ(both[i].id, i < 3 ? "note" : "scale") << i;
    }
    // The normalised note is (32 − 12) / 60, and Major is index 2 of the scale's 0..3.
    EXPECT_FLOAT_EQ(both[1].normalized, 20.0f / 60.0f);
    EXPECT_FLOAT_EQ(both[4].normalized, 2.0f / 3.0f);

    const auto bends = write(pitch, base, {true, dsp::Scale::Off, 29});
    ASSERT_EQ(bends.size(), 3u);
    EXPECT_EQ(bends[1].id, "bends");
    EXPECT_EQ(bends[1].normalized, 1.0f);
}

}  // namespace
