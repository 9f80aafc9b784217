#pragma once
// The editor's way back to the host. The widgets edit a copy of the frame's Settings; at the end
// of the frame the differences from the Settings read at its start go out: the step pattern into
// the shared Pattern at once, every changed parameter to the host as a gesture. A float knob's
// gesture stays open while any pointer button is held, so a drag is one gesture; every other
// change is begin, set and end within the frame.

#include "plugins/velto/core/settings.h"
#include "plugins/velto/ui/editor_state.h"
#include "src/velto_params.h"

#include "framework/gui.h"

#include <array>

namespace velto {

// A float knob's Settings field and its parameter, in the order of EditorState::gesture_open.
struct FloatKnobBinding {
    float Settings::*field;
    fw::FloatParam VeltoParams::*param;
};

inline constexpr std::array<FloatKnobBinding, FLOAT_KNOB_COUNT> FLOAT_KNOB_BINDINGS = {{
    {&Settings::edge, &VeltoParams::edge},
    {&Settings::level_jitter, &VeltoParams::level_jitter},
    {&Settings::time_jitter, &VeltoParams::time_jitter},
    {&Settings::grit_level, &VeltoParams::grit},
    {&Settings::tone, &VeltoParams::tone},
    {&Settings::position, &VeltoParams::position},
    {&Settings::length, &VeltoParams::length},
    {&Settings::gate, &VeltoParams::gate},
    {&Settings::mix, &VeltoParams::mix},
    {&Settings::output, &VeltoParams::output},
}};

// Main thread, once per frame after the page is drawn. Waits for the Pattern's write lock only
// when the pattern changed; returns whether it did.
bool sync_params(VeltoParams& params, fw::ParamSetter& setter, const Settings& old_settings,
                 const Settings& new_settings, bool pointer_down,
                 std::array<bool, FLOAT_KNOB_COUNT>& gesture_open);

// A persisted field (the pattern, the window size) reaches the host in the saved state alone, so
// the host must be told that its project changed: once a gesture, at its first edit. A gesture
// lasts while any pointer button is held; with none held every frame's edit is one of its own.
// `told` is EditorState::persisted_edit_told. Main thread, once per frame.
void tell_persisted_edit(fw::ParamSetter& setter, bool edited, bool pointer_down, bool& told);

}  // namespace velto
