/*
 * Tests sync_params, which turns the difference between two Settings records from the editor into
 * parameter gestures for the host and writes pattern changes into the shared Pattern. SyncFixture
 * builds on GestureRecorder: each frame call runs one sync with the pointer state and the per-knob
 * gesture flags, then drains the queue as text. The gesture flags carry over between calls, so a
 * gesture opened on one frame is ended by a later one, and the tests drive frames in order.
 */
#include "src/editor_sync.h"
#include "src/velto_params.h"
#include "tests/support/gesture_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using velto::Settings;

// The host's side and the editor's gesture flags; one call is one frame's sync.
struct SyncFixture : test::GestureRecorder {
    // One flag per float knob, true while that knob's gesture has begun and not yet ended.
    std::array<bool, velto::FLOAT_KNOB_COUNT> gesture_open{};

    std::vector<std::string> frame(const Settings& old_settings, const Settings& new_settings,
                                   bool pointer_down) {
        velto::sync_params(*params, setter, old_settings, new_settings, pointer_down, gesture_open);
        return take();
    }
};

// Formats a value event exactly as the recorder does, so expected floats print the same way.
std::string set_text(const char* id, float value) { return test::GestureRecorder::set_text(id, value); }

using Events = std::vector<std::string>;

TEST(SyncParams, SingleFrameEditsAreWholeGesturesInTableOrder) {
    const Settings base = Settings::defaults();
    const struct {
        const char* name;
        std::function<void(Settings&)> edit;
        Events expected;
    } cases[] = {
        {"nothing changed", [](Settings&) {}, {}},
        {"steps 4 to 5", [](Settings& s) { s.steps = 5; },
         {"begin steps", set_text("steps", 4.0f / 15.0f), "end steps"}},
        {"snap off", [](Settings& s) { s.snap = false; }, {"begin snap", "set snap 0", "end snap"}},
        {"bypass on", [](Settings& s) { s.bypass = true; }, {"begin bypass", "set bypass 1", "end bypass"}},
        {"MIDI source", [](Settings& s) { s.source = velto::Source::Midi; },
         {"begin source", "set source 0.5", "end source"}},
        {"key lock Major", [](Settings& s) { s.pitch.scale = dsp::Scale::Major; },
         {"begin scale", set_text("scale", 2.0f / 3.0f), "end scale"}},
        {"Free seed", [](Settings& s) { s.seed = velto::Seed::Free; }, {"begin seed", "set seed 1", "end seed"}},
        {"note before bends", [](Settings& s) { s.pitch.note = 42; s.pitch.bends = !s.pitch.bends; },
         {"begin note", set_text("note", 30.0f / 60.0f), "end note", "begin bends",
          std::string("set bends ") + (Settings::defaults().pitch.bends ? "0" : "1"), "end bends"}},
        {"tone is skewed", [](Settings& s) { s.tone = 16.0f; },
         {"begin tone", set_text("tone", std::sqrt(12.0f / 60.0f)), "end tone"}},
        {"knobs before the rest", [](Settings& s) { s.seed = velto::Seed::Free; s.output = 12.0f; s.edge = 5.0f; },
         {"begin edge", "set edge 0", "end edge", "begin output", "set output 1", "end output", "begin seed",
          "set seed 1", "end seed"}},
    };
    // Each case edits a copy of the defaults once with no button held, so every change is a begin,
    // set and end together. Knobs come before the other parameters whatever order the edit made
    // them in.
    for (const auto& c : cases) {
        SyncFixture sync;
        Settings edited = base;
        c.edit(edited);
        EXPECT_EQ(sync.frame(base, edited, false), c.expected) << c.name;
        // No gesture stays open after a frame without a button.
        EXPECT_EQ(sync.gesture_open, (std::array<bool, velto::FLOAT_KNOB_COUNT>{})) << c.name;
    }
}

TEST(SyncParams, KnobDragIsOneGestureEndedOnTheFirstFrameWithoutAButton) {
    SyncFixture sync;
    Settings old_settings = Settings::defaults();
    const struct {
        float value;
        bool pointer_down;
        Events expected;
    } frames[] = {
        {90.0f, true, {"begin mix", "set mix 0.9"}},
        {80.0f, true, {"set mix 0.8"}},
        {80.0f, true, {}},  // the value stopped, the gesture stays open
        {70.0f, true, {"set mix 0.7"}},
        {70.0f, false, {"end mix"}},
        {70.0f, false, {}},
    };
    // The value the host holds; each frame's old record starts from it, as if the previous set had
    // been applied.
    float parameter = old_settings.mix;
    // A held pointer opens the gesture on the first change and sends only sets after that. A frame
    // with no change sends nothing yet keeps the gesture open, and the first frame without a
    // button sends only the end.
    for (const auto& f : frames) {
        Settings before = old_settings;
        before.mix = parameter;  // the host applied the previous frame's value
        Settings after = before;
        after.mix = f.value;
        EXPECT_EQ(sync.frame(before, after, f.pointer_down), f.expected) << f.value;
        parameter = f.value;
    }
}

TEST(SyncParams, AnyHeldButtonKeepsAKeyboardEditsGestureOpen) {
    SyncFixture sync;
    const Settings base = Settings::defaults();
    Settings edited = base;
    // grit is the fourth float knob, so its flag is index 3.
    edited.grit_level = base.grit_level + 1.0f;  // an arrow key while the right button is held
    EXPECT_EQ(sync.frame(base, edited, true), (Events{"begin grit", set_text("grit", 52.0f / 60.0f)}));
    EXPECT_TRUE(sync.gesture_open[3]);
    // No change with the button still held sends nothing and keeps the gesture open.
    EXPECT_EQ(sync.frame(edited, edited, true), Events{});
    // Two knobs at once; each ends on the first frame without a button.
    Settings second = edited;
    second.gate = -40.0f;
    EXPECT_EQ(sync.frame(edited, second, true), (Events{"begin gate", "set gate 0.5"}));
    // Both open gestures end in the same frame, in table order.
    EXPECT_EQ(sync.frame(second, second, false), (Events{"end grit", "end gate"}));
}

TEST(SyncParams, PatternEditsGoToTheSharedPatternWithoutAGesture) {
    SyncFixture sync;
    const Settings base = Settings::defaults();
    Settings edited = base;
    edited.gains[2] = -20.0f;
    edited.grit[7] = false;
    // Gains and grit flags are pattern data, so they queue no events even with the button held.
    EXPECT_EQ(sync.frame(base, edited, true), Events{});
    const velto::Pattern stored = sync.params->read_pattern();
    EXPECT_EQ(stored.gains, edited.gains);
    EXPECT_EQ(stored.grit, edited.grit);

    // A pattern edit beyond the last step stores the gains and queues the new step count.
    Settings longer = edited;
    longer.gains[5] = -6.0f;
    // The step count rises with a gain set in the new sixth step. The gains are stored, and steps
    // goes out as a whole gesture because no button is held.
    longer.steps = 6;
    EXPECT_EQ(sync.frame(edited, longer, false),
              (Events{"begin steps", set_text("steps", 5.0f / 15.0f), "end steps"}));
    EXPECT_EQ(sync.params->read_pattern().gains, longer.gains);
}

TEST(SyncParams, AnUnchangedPatternLeavesItsLockAlone) {
    SyncFixture sync;
    const Settings base = Settings::defaults();
    const velto::Pattern before = sync.params->read_pattern();
    EXPECT_EQ(sync.frame(base, base, false), Events{});
    // With identical records the shared pattern is left as it was.
    EXPECT_EQ(sync.params->read_pattern(), before);
    // A gain that is not a number always differs, so it is stored.
    Settings nan = base;
    // NaN compares unequal to itself, so the change check always sees this gain as different.
    nan.gains[0] = NAN;
    sync.frame(base, nan, false);
    EXPECT_TRUE(std::isnan(sync.params->read_pattern().gains[0]));
}

}  // namespace
