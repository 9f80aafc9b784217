/*
 * Tests the framework's note-event translation and block splitting against fake CLAP event lists.
 * translate_note_event reads a raw event header and returns an optional event with a kind, a note
 * and a value. The cases cover CLAP note events, MIDI 1 messages and rejected headers. The split
 * helper drives BlockSplitter, which cuts the block at transport events and passes each parameter
 * event to a callback before the part is returned. It then reads the part's notes through a
 * ProcessContext, with times relative to the part start.
 */
#include "framework/events.h"

#include "tests/framework/fake_events.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using fw::NoteEventKind;

TEST(TranslateNoteEvent, MidiAndClapNotes) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::optional<NoteEventKind> kind;
        uint8_t note;
        float value;
    };
    // Each event is copied into raw bytes so cases of different event structs fit one table.
    auto bytes_of = [](const auto& event) {
        std::vector<unsigned char> b(sizeof(event));
        std::memcpy(b.data(), &event, sizeof(event));
        return b;
    };
    auto shrunk = fwtest::note(CLAP_EVENT_NOTE_ON, 0, 40, 1.0);
    // A header size smaller than a full note event must be rejected.
    shrunk.header.size = sizeof(clap_event_header_t) + 4;
    auto foreign = fwtest::note(CLAP_EVENT_NOTE_ON, 0, 40, 1.0);
    // An event outside the core CLAP space is not translated.
    foreign.header.space_id = 7;
    // MIDI status 0x93 is a note on for a channel other than the first and is still read. MIDI
    // velocity is divided by 127, so 64 gives about 0.504. A MIDI note on with velocity 0 becomes
    // a note off, while a CLAP note on with velocity 0 stays on. Keys outside 0..127 and a
    // wildcard key are dropped.
    const Case cases[] = {
        {"clap note on", bytes_of(fwtest::note(CLAP_EVENT_NOTE_ON, 0, 40, 0.5)), NoteEventKind::NoteOn, 40, 0.5f},
        {"clap note on velocity 0 stays on", bytes_of(fwtest::note(CLAP_EVENT_NOTE_ON, 0, 40, 0.0)), NoteEventKind::NoteOn, 40, 0.0f},
        {"clap note off", bytes_of(fwtest::note(CLAP_EVENT_NOTE_OFF, 0, 41, 0.2)), NoteEventKind::NoteOff, 41, 0.2f},
        {"clap choke", bytes_of(fwtest::note(CLAP_EVENT_NOTE_CHOKE, 0, 42, 0.0)), NoteEventKind::Choke, 42, 0.0f},
        {"clap wildcard key", bytes_of(fwtest::note(CLAP_EVENT_NOTE_OFF, 0, -1, 0.0)), std::nullopt, 0, 0},
        {"clap key too high", bytes_of(fwtest::note(CLAP_EVENT_NOTE_ON, 0, 128, 1.0)), std::nullopt, 0, 0},
        {"too small", bytes_of(shrunk), std::nullopt, 0, 0},
        {"other space", bytes_of(foreign), std::nullopt, 0, 0},
        {"midi note on", bytes_of(fwtest::midi(0, 0x93, 36, 127)), NoteEventKind::NoteOn, 36, 1.0f},
        {"midi note on velocity 0", bytes_of(fwtest::midi(0, 0x90, 36, 0)), NoteEventKind::NoteOff, 36, 0.0f},
        {"midi note off", bytes_of(fwtest::midi(0, 0x80, 37, 64)), NoteEventKind::NoteOff, 37, 64.0f / 127.0f},
        {"midi poly pressure", bytes_of(fwtest::midi(0, 0xA0, 38, 127)), NoteEventKind::PolyPressure, 38, 1.0f},
        {"midi control change", bytes_of(fwtest::midi(0, 0xB0, 1, 64)), std::nullopt, 0, 0},
        {"midi bad data byte", bytes_of(fwtest::midi(0, 0x90, 200, 64)), std::nullopt, 0, 0},
        {"param value", bytes_of(fwtest::param_value(0, 1, 0.5)), std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        const auto event =
            fw::translate_note_event(reinterpret_cast<const clap_event_header_t*>(c.bytes.data()));
        // Presence must agree before the fields can be compared.
        ASSERT_EQ(event.has_value(), c.kind.has_value()) << c.name;
        if (!event) continue;
        EXPECT_EQ(event->kind, *c.kind) << c.name;
        EXPECT_EQ(event->note, c.note) << c.name;
        EXPECT_FLOAT_EQ(event->value, c.value) << c.name;
    }
}

struct SeenPart {
    uint32_t start, end;
    std::vector<uint32_t> params_applied;  // param ids handed over before the part was returned
    std::vector<std::pair<uint32_t, uint8_t>> notes;  // (relative time, key)
};

std::vector<SeenPart> split(fwtest::EventList& list, uint32_t frames) {
    std::vector<SeenPart> parts;
    fw::BlockSplitter splitter(list.input(), frames);
    fw::BlockPart part;
    // Parameter ids are collected between returns and cleared after each part, so each part
    // records only its own.
    std::vector<uint32_t> applied;
    while (splitter.next(part, [&](const clap_event_header_t* h) {
        applied.push_back(reinterpret_cast<const clap_event_param_value_t*>(h)->param_id);
    })) {
        SeenPart seen{part.start, part.end, applied, {}};
        applied.clear();
        fw::ProcessContext context(list.input(), part, frames);
        while (const auto event = context.next_event()) seen.notes.emplace_back(event->timing, event->note);
        parts.push_back(seen);
    }
    return parts;
}

// The transport at 256 cuts the block in two. The parameters at 100 and 300 cause no cut but are
// each delivered before their own part.
TEST(BlockSplitter, SplitsAtTransportButNotAtParameters) {
    fwtest::EventList list;
    list.add(fwtest::note(CLAP_EVENT_NOTE_ON, 10, 40, 1.0));
    list.add(fwtest::param_value(100, 1, 0.5));
    list.add(fwtest::transport(256));
    list.add(fwtest::param_value(300, 2, 0.5));
    list.add(fwtest::note(CLAP_EVENT_NOTE_OFF, 300, 40, 0.0));
    const auto parts = split(list, 512);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].start, 0u);
    EXPECT_EQ(parts[0].end, 256u);
    EXPECT_EQ(parts[0].params_applied, std::vector<uint32_t>{1});
    EXPECT_EQ(parts[0].notes, (std::vector<std::pair<uint32_t, uint8_t>>{{10, 40}}));
    EXPECT_EQ(parts[1].start, 256u);
    EXPECT_EQ(parts[1].end, 512u);
    EXPECT_EQ(parts[1].params_applied, std::vector<uint32_t>{2});
    EXPECT_EQ(parts[1].notes, (std::vector<std::pair<uint32_t, uint8_t>>{{44, 40}}));
}

TEST(BlockSplitter, TransportAtThePartStartAndLateEvents) {
    struct Case {
        const char* name;
        uint32_t transport_time;
        uint32_t frames;
        size_t parts;
    };
    // A transport at 0 is at the part start and does not cut. One at 1000 is clamped to sample 63,
    // giving parts [0, 63) and [63, 64). An empty block still returns one part ending at 0.
    const Case cases[] = {
        {"at zero", 0, 64, 1},
        {"beyond the block is clamped to the last sample", 1000, 64, 2},
        {"empty block", 5, 0, 1},
    };
    for (const Case& c : cases) {
        fwtest::EventList list;
        list.add(fwtest::transport(c.transport_time));
        list.add(fwtest::note(CLAP_EVENT_NOTE_ON, 900, 50, 1.0));
        const auto parts = split(list, c.frames);
        ASSERT_EQ(parts.size(), c.parts) << c.name;
        EXPECT_EQ(parts.back().end, c.frames) << c.name;
        if (c.frames > 0) {
            // A note beyond the block lands on its last sample.
            ASSERT_EQ(parts.back().notes.size(), 1u) << c.name;
            // The note at 900 is clamped to sample 63 of the 64-sample block, measured from the
            // part start.
            EXPECT_EQ(parts.back().notes[0].first + parts.back().start, c.frames - 1) << c.name;
        }
    }
}

TEST(BlockSplitter, NoEventListIsOnePart) {
    // Without an event list, the splitter returns one part covering the whole block, and the next
    // call returns false.
    fw::BlockSplitter splitter(nullptr, 32);
    fw::BlockPart part;
    ASSERT_TRUE(splitter.next(part, [](const clap_event_header_t*) {}));
    EXPECT_EQ(part.start, 0u);
    EXPECT_EQ(part.end, 32u);
    EXPECT_FALSE(splitter.next(part, [](const clap_event_header_t*) {}));
}

}  // namespace
