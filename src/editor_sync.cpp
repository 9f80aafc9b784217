#include "src/editor_sync.h"

#include <cstddef>
#include <cstdint>

namespace velto {
namespace {

// A value that is not a number differs from everything, itself included.
bool differs(float a, float b) { return !(a == b); }

bool pattern_differs(const Settings& a, const Settings& b) {
    for (size_t i = 0; i < MAX_STEPS; ++i) {
        if (differs(a.gains[i], b.gains[i]) || a.grit[i] != b.grit[i]) return true;
    }
    return false;
}

void send(fw::ParamSetter& setter, const fw::Param& param, double plain) {
    setter.begin_gesture(param);
    setter.set_normalized(param, param.preview_normalized(plain));
    setter.end_gesture(param);
}

}  // namespace

bool sync_params(VeltoParams& params, fw::ParamSetter& setter, const Settings& old_settings,
                 const Settings& new_settings, bool pointer_down,
                 std::array<bool, FLOAT_KNOB_COUNT>& gesture_open) {
    // The Pattern is a persisted field, not a parameter: it changes without a gesture, and the
    // next block reads it.
    const bool pattern_changed = pattern_differs(old_settings, new_settings);
    if (pattern_changed) {
        auto pattern = params.pattern.write_access();
        pattern->gains = new_settings.gains;
        pattern->grit = new_settings.grit;
    }

    for (size_t i = 0; i < FLOAT_KNOB_BINDINGS.size(); ++i) {
        const FloatKnobBinding& binding = FLOAT_KNOB_BINDINGS[i];
        const fw::Param& param = (params.*binding.param).param();
        const float value = new_settings.*binding.field;
        const bool changed = differs(value, old_settings.*binding.field);
        bool& open = gesture_open[i];
        if (changed) {
            if (!open) setter.begin_gesture(param);
            open = true;
            setter.set_normalized(param, param.preview_normalized(double(value)));
        }
        // With no button held, a gesture ends in the frame of its edit or on the first frame
        // after the drag.
        if (!pointer_down && open) {
            setter.end_gesture(param);
            open = false;
        }
    }

    if (new_settings.steps != old_settings.steps) {
        send(setter, params.steps.param(), double(new_settings.steps));
    }
    if (new_settings.snap != old_settings.snap) {
        send(setter, params.snap.param(), new_settings.snap ? 1.0 : 0.0);
    }
    if (new_settings.bypass != old_settings.bypass) {
        send(setter, params.bypass.param(), new_settings.bypass ? 1.0 : 0.0);
    }
    if (new_settings.source != old_settings.source) {
        send(setter, params.source.param(), double(uint8_t(new_settings.source)));
    }
    params.pitch.write_pitch(setter, old_settings.pitch, new_settings.pitch);
    if (new_settings.seed != old_settings.seed) {
        send(setter, params.seed.param(), double(uint8_t(new_settings.seed)));
    }
    return pattern_changed;
}

void tell_persisted_edit(fw::ParamSetter& setter, bool edited, bool pointer_down, bool& told) {
    if (edited && !told) {
        setter.mark_state_dirty();
        told = true;
    }
    if (!pointer_down) told = false;
}

}  // namespace velto
