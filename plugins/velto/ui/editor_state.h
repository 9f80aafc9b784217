#pragma once
// What the editor keeps from one frame to the next besides the parameters, the shared Pattern and
// the window size. It lives as long as the plug-in instance, so the help text, the held meter
// levels, the last scope, the view and the open gestures survive closing and reopening the window.
// Main thread only, inside the editor's frames.

#include "plugins/velto/core/texture.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

inline constexpr std::string_view DEFAULT_HELP_TEXT =
    "Every cycle of the note gets its own level, timing and grit. Counted in cycles, so it fits "
    "every note.";

// The float knob parameters with a gesture flag each, in the order of EditorState::gesture_open.
inline constexpr size_t FLOAT_KNOB_COUNT = 10;

struct EditorState {
    // The help line; the page restores DEFAULT_HELP_TEXT at the start of every frame.
    std::string help{DEFAULT_HELP_TEXT};
    // The last Snapshot taken from the engine. Its two levels are the held meter levels, and its
    // scope may be an earlier Snapshot's.
    Snapshot snapshot = initial_snapshot();
    // Any pointer button held in this frame.
    bool pointer_down = false;
    // false: MAIN, true: ADVANCED.
    bool advanced = false;
    // An open host gesture per float knob: edge, level-jitter, time-jitter, grit, tone, position,
    // length, gate, mix, output.
    std::array<bool, FLOAT_KNOB_COUNT> gesture_open{};
    // Frame time since the last Snapshot arrived, and the Snapshots of silence taken in its
    // place since then: a host that stops processing sends none, and the meters must fall.
    double seconds_without_snapshot = 0.0;
    uint64_t silent_snapshots = 0;
    // Whether the host has heard that the gesture under way changed a persisted field (the pattern,
    // or the window size through the grip): it hears it once a gesture, not once a frame.
    bool persisted_edit_told = false;
    // While the grip is dragged: the window's logical size as the last frame found it. The host's
    // answer to a request comes at the start of the next frame, the release frame's included.
    struct GripSize {
        uint32_t width = 0;
        uint32_t height = 0;
    };
    std::optional<GripSize> grip_size;

    static Snapshot initial_snapshot() {
        Snapshot snapshot;
        snapshot.input_db = -120.0f;
        snapshot.output_db = -120.0f;
        snapshot.sample_rate = 48000.0f;
        return snapshot;
    }
};

}  // namespace velto
