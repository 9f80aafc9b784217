/*
 * Tests the Velto editor's state, its held meters, its resize grip and its per-frame update,
 * running the editor headless through an ImGui harness. Pure helpers such as held_level,
 * hold_snapshot and grip_requested_size are checked against tables. For whole frames,
 * EditorFixture calls editor_update with the recorder's setter, a ScopeQueue of Snapshots and one
 * EditorState kept across frames. Each such test pushes Snapshots or moves and presses the
 * pointer, runs frames, and then reads the state, the shared window record or the recorder's
 * gesture lines.
 */
#include "src/editor.h"
#include "src/velto_params.h"
#include "src/velto_plugin.h"
#include "tests/support/gesture_recorder.h"
#include "tests/support/imgui_harness.h"

#include "framework/gui.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using velto::EditorState;
using velto::Snapshot;

TEST(EditorState, FreshStateShowsNothingYet) {
    const EditorState state;
    EXPECT_EQ(state.help, velto::DEFAULT_HELP_TEXT);
    EXPECT_EQ(state.help.size(), 102u);
    // -120 dB is the meter floor that the silence tests below fall to and stop at.
    EXPECT_EQ(state.snapshot.input_db, -120.0f);
    EXPECT_EQ(state.snapshot.output_db, -120.0f);
    EXPECT_EQ(state.snapshot.sample_rate, 48000.0f);
    EXPECT_FALSE(state.snapshot.note_shown);
    EXPECT_FALSE(state.snapshot.scope_written);
    EXPECT_FALSE(state.advanced);
    EXPECT_FALSE(state.pointer_down);
    // Each gesture slot starts closed, so the first drag of any parameter must open its gesture.
    for (const bool open : state.gesture_open) EXPECT_FALSE(open);
}

TEST(CreateEditor, TheEditorSharesTheParameterSetsWindowRecord) {
    velto::VeltoPlugin plugin(&velto::create_velto_editor);
    const std::unique_ptr<fw::Editor> editor = plugin.create_editor();
    ASSERT_NE(editor, nullptr);
    // The pointers compare equal, so the editor and the parameter set hold one window record, not
    // copies of it.
    EXPECT_EQ(editor->window_state(), plugin.velto_params()->editor_window);
    EXPECT_EQ(editor->window_state()->size(), (fw::WindowSize{1040, 650}));
}

// A higher level is taken at once; a lower one falls at most 3 dB from the previous value, so -50
// after -10 gives -13, while -11 after -10 falls only 1 dB. A NaN level falls like silence, and a
// NaN previous value takes the new level.
TEST(HeldMeters, RiseAtOnceAndFallThreeDecibelsPerSnapshot) {
    const struct {
        float level, previous, held;
    } cases[] = {
        {-10.0f, -120.0f, -10.0f}, {-50.0f, -10.0f, -13.0f}, {-11.0f, -10.0f, -11.0f},
        {NAN, -10.0f, -13.0f},     {-20.0f, NAN, -20.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velto::held_level(c.level, c.previous), c.held) << c.level << " after " << c.previous;
    }
    EXPECT_TRUE(std::isnan(velto::held_level(NAN, NAN)));
}

// hold_snapshot copies every field of a Snapshot whose scope_written is false except the scope,
// and it passes the meters through held_level.
TEST(HeldMeters, ASnapshotWithoutScopeKeepsTheLastScope) {
    EditorState state;
    Snapshot with_scope;
    with_scope.scope[2][5] = 0.5f;
    with_scope.scope_written = true;
    with_scope.input_db = -6.0f;
    velto::hold_snapshot(state, with_scope);

    Snapshot after_reset;
    after_reset.step = 3;
    after_reset.frequency_hz = 55.0f;
    after_reset.latency_samples = 3425;
    after_reset.sample_rate = 44100.0f;
    after_reset.note_shown = true;
    after_reset.note = 33;
    after_reset.input_db = -40.0f;
    after_reset.output_db = -30.0f;
    velto::hold_snapshot(state, after_reset);
    EXPECT_EQ(state.snapshot.scope[2][5], 0.5f);
    EXPECT_TRUE(state.snapshot.scope_written);
    EXPECT_EQ(state.snapshot.step, 3u);
    EXPECT_EQ(state.snapshot.frequency_hz, 55.0f);
    EXPECT_EQ(state.snapshot.latency_samples, 3425u);
    EXPECT_EQ(state.snapshot.sample_rate, 44100.0f);
    EXPECT_TRUE(state.snapshot.note_shown);
    EXPECT_EQ(state.snapshot.note, 33);
    // Held, not taken: -6 falls 3 dB to -9, not to -40.
    EXPECT_EQ(state.snapshot.input_db, -9.0f);
    // Output rises at once from the -120 floor to -30.
    EXPECT_EQ(state.snapshot.output_db, -30.0f);

    // A new scope replaces the kept one.
    Snapshot next = with_scope;
    next.scope[2][5] = -0.25f;
    velto::hold_snapshot(state, next);
    EXPECT_EQ(state.snapshot.scope[2][5], -0.25f);
}

TEST(ResizeGrip, RequestFollowsThePointerBetweenTheMinimumAndTheLargestWindow) {
    const struct {
        ImVec2 pointer;
        fw::WindowSize expected;
    } cases[] = {
        {{100.0f, 100.0f}, velto::EDITOR_MIN_SIZE},
        {{-500.0f, 2000.0f}, {960, 2011}},
        {{1100.4f, 700.6f}, {1111, 711}},
        {{1099.0f, 699.0f}, {1110, 710}},  // 1109.5 rounds away from zero
        {{30000.0f, 8181.0f}, {8192, 8192}},
        {{-FLT_MAX, -FLT_MAX}, velto::EDITOR_MIN_SIZE},  // ImGui's pointer outside the window
    };
    for (const auto& c : cases) {
        // The size is the pointer less the origin plus half the 21 px grip, rounded and then
        // clamped to at least the minimum and at most 8192. For example, 1100.4 + 10.5 = 1110.9
        // rounds to 1111, and 8181 + 10.5 = 8191.5 rounds to 8192.
        const fw::WindowSize size = velto::grip_requested_size(c.pointer, {0.0f, 0.0f}, 21.0f, velto::EDITOR_MIN_SIZE);
        EXPECT_EQ(size, c.expected) << c.pointer.x << ", " << c.pointer.y;
    }
}

// The editor's frames headless: editor_update on the shared parameter set and Snapshot queue.
struct EditorFixture : test::GestureRecorder {
    test::ImGuiHarness harness;
    velto::ScopeQueue scope_queue;
    EditorState state;

    // Runs one frame at construction, so a test's own first frame is never the editor's first.
    EditorFixture() { frame(); }
    const ImDrawData& frame() {
        // The setter and the parameters come from the GestureRecorder base, which records each
        // begin, set and end as a line for take().
        return harness.frame([&] { velto::editor_update(harness.context(), setter, state, scope_queue, *params); });
    }
};

// Every Snapshot queued before a frame goes through hold_snapshot in order, so falls add up and
// the last step wins.
TEST(EditorUpdate, TakesEverySnapshotOfAFrameInOrder) {
    EditorFixture editor;
    Snapshot loud;
    loud.input_db = -10.0f;
    loud.output_db = -12.0f;
    editor.scope_queue.push(loud);
    editor.frame();
    EXPECT_EQ(editor.state.snapshot.input_db, -10.0f);

    Snapshot quiet;
    quiet.input_db = -120.0f;
    quiet.output_db = -120.0f;
    quiet.step = 1;
    editor.scope_queue.push(quiet);
    quiet.step = 2;
    editor.scope_queue.push(quiet);
    editor.frame();
    EXPECT_EQ(editor.state.snapshot.input_db, -16.0f);  // two Snapshots: 6 dB
    EXPECT_EQ(editor.state.snapshot.output_db, -18.0f);
    EXPECT_EQ(editor.state.snapshot.step, 2u);

    editor.frame();
    EXPECT_EQ(editor.state.snapshot.input_db, -16.0f);  // no Snapshot, no fall
}

// A host that stops its transport stops processing: no Snapshot comes, and the editor holds
// silence in their place once 150 ms have passed.
TEST(EditorUpdate, WithoutSnapshotsTheLevelsFallAndTheNoteIsNoLongerHeld) {
    velto::ScopeQueue queue;
    EditorState state;
    // The field values seed the held-note form that the frames below must leave on show.
    Snapshot playing{.step = 2, .frequency_hz = 55.0f, .input_db = -10.7f, .output_db = -12.0f,
                     .sample_rate = 48000.0f, .note_shown = true, .note = 33, .scope_written = true};
    playing.scope[6][3] = 0.5f;
    queue.push(playing);
    // Taking a Snapshot resets the silence wait to zero.
    velto::take_snapshots(state, queue, 0.015f);

    const struct {
        float frame_seconds;
        float input_db, output_db;  // after the frame
        bool note_shown;
    } frames[] = {
        {0.14f, -10.7f, -12.0f, true},    // 140 ms without a Snapshot: nothing changes yet
        {0.02f, -13.7f, -15.0f, false},   // past 150 ms: the first Snapshot of silence
        {0.015f, -13.7f, -15.0f, false},  // 175 ms: within the first period
        {0.085f, -22.7f, -24.0f, false},  // 260 ms: one a period of 1/30 s since 150 ms
        {10.0f, -120.0f, -120.0f, false}, // a long pause: down to the floor, no further
        {0.1f, -120.0f, -120.0f, false},
    };
    // Silence starts at 150 ms and then repeats every 1/30 s. At 260 ms, 110 ms have passed since
    // 150 ms, which gives 3 more periods (at about 183, 217 and 250 ms) after the first, so there
    // are 4 falls of 3 dB: -10.7 - 12 = -22.7.
    for (size_t i = 0; i < std::size(frames); ++i) {
        velto::take_snapshots(state, queue, frames[i].frame_seconds);
        EXPECT_FLOAT_EQ(state.snapshot.input_db, frames[i].input_db) << i;
        EXPECT_FLOAT_EQ(state.snapshot.output_db, frames[i].output_db) << i;
        EXPECT_EQ(state.snapshot.note_shown, frames[i].note_shown) << i;
        // The held-note form: the frequency, the step and the last cycles stay on show.
        EXPECT_EQ(state.snapshot.frequency_hz, 55.0f) << i;
        EXPECT_EQ(state.snapshot.step, 2u) << i;
        EXPECT_EQ(state.snapshot.scope[6][3], 0.5f) << i;
        EXPECT_TRUE(state.snapshot.scope_written) << i;
    }

    // A new Snapshot takes over at once, and the wait starts again.
    Snapshot again = playing;
    again.input_db = -40.0f;
    again.output_db = -41.0f;
    queue.push(again);
    velto::take_snapshots(state, queue, 0.015f);
    EXPECT_EQ(state.snapshot.input_db, -40.0f);
    EXPECT_TRUE(state.snapshot.note_shown);
    // 0.015 s plus 0.14 s makes 155 ms since the last frame's take, but the wait restarted with
    // the new Snapshot in that frame, so only 140 ms count.
    velto::take_snapshots(state, queue, 0.14f);
    EXPECT_EQ(state.snapshot.input_db, -40.0f);
    EXPECT_TRUE(state.snapshot.note_shown);
}

TEST(EditorUpdate, FramesCountTheirTimeWithoutSnapshots) {
    EditorFixture editor;  // 60 frames a second
    Snapshot playing;
    playing.input_db = -10.0f;
    playing.output_db = -10.0f;
    playing.sample_rate = 48000.0f;
    editor.scope_queue.push(playing);
    editor.frame();
    // 30 frames of 1/60 s make 0.5 s. The 0.35 s after 150 ms hold 10 whole periods, and with the
    // first silent Snapshot that gives 11 falls.
    for (int i = 0; i < 30; ++i) editor.frame();
    // 500 ms: (0.5 - 0.15) * 30 periods after the first Snapshot of silence.
    EXPECT_FLOAT_EQ(editor.state.snapshot.input_db, -10.0f - 3.0f * 11.0f);
}

TEST(EditorUpdate, GripDragRequestsSizesOfAtLeastTheMinimum) {
    EditorFixture editor;
    EXPECT_EQ(velto::resize_grip_size(), 21.0f);
    // Inside the 21 px grip at the lower right corner of the 1040 by 650 window.
    editor.harness.move(1035.0f, 645.0f);
    editor.frame();
    editor.frame();
    // Hovering alone requests no size.
    EXPECT_FALSE(editor.params->editor_window->requested_size().has_value());
    editor.harness.press();
    editor.frame();
    editor.harness.move(1100.4f, 700.6f);
    editor.frame();
    // Matches the grip table: the pointer plus 10.5, rounded.
    EXPECT_EQ(editor.params->editor_window->requested_size(), (fw::WindowSize{1111, 711}));
    editor.harness.move(10.0f, 10.0f);
    editor.frame();
    // A pointer far inside the window clamps the request to the minimum, not below it.
    EXPECT_EQ(editor.params->editor_window->requested_size(), velto::EDITOR_MIN_SIZE);
    // The size record itself changes only when the host agrees.
    EXPECT_EQ(editor.params->editor_window->size(), (fw::WindowSize{1040, 650}));
    editor.harness.release();
    editor.frame();
}

TEST(EditorUpdate, AKnobDragOnThePageIsOneGestureEndedAtTheRelease) {
    EditorFixture editor;
    // A knob face's centre vertex has the middle of the face gradient; the first is Level.
    const ImDrawData& page = editor.frame();
    ImVec2 knob{-1.0f, -1.0f};
    // The inner break only leaves the vertex loop; the knob.x test stops the outer one, so the
    // first matching vertex is kept.
    for (int l = 0; l < page.CmdListsCount && knob.x < 0.0f; ++l) {
        for (const ImDrawVert& v : page.CmdLists[l]->VtxBuffer) {
            if (v.col == IM_COL32(53, 56, 62, 255)) {
                knob = v.pos;
                break;
            }
        }
    }
    ASSERT_GE(knob.x, 0.0f);
    editor.harness.move(knob.x, knob.y);
    editor.frame();
    editor.harness.press();
    editor.frame();
    // A press with no movement sends nothing; the gesture begins with the first change of value.
    EXPECT_TRUE(editor.take().empty());
    // A full drag covers the range in 180 px, so 9 px is 9/180 of 6 dB, that is 0.3 dB.
    editor.harness.move(knob.x, knob.y - 9.0f);  // + 9/180 of 0..6 dB
    editor.frame();
    const float level = velto::Settings::defaults().level_jitter + 0.3f;
    EXPECT_EQ(editor.take(), (std::vector<std::string>{"begin level-jitter",
                                                       editor.set_text("level-jitter", level / 6.0f)}));
    editor.frame();
    EXPECT_TRUE(editor.take().empty());  // held still: the gesture stays open
    // Slot 1 is the one that tracks level-jitter's open gesture.
    EXPECT_TRUE(editor.state.gesture_open[1]);
    editor.harness.release();
    editor.frame();
    // The release closes the gesture without sending another value.
    EXPECT_EQ(editor.take(), (std::vector<std::string>{"end level-jitter"}));
    EXPECT_FALSE(editor.state.gesture_open[1]);
}

// After the constructor's frame, an idle frame must not call the setter at all.
TEST(EditorUpdate, AFrameWithoutEditsSendsNothing) {
    EditorFixture editor;
    editor.frame();
    EXPECT_TRUE(editor.take().empty());
}

}  // namespace
