#pragma once
// Test signals and a recording sink for the note follower's suites.

#include "plugins/common/dsp/tracker.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tracker_test {

// Records every call with the index of the sample it belongs to; process returns the frame.
struct RecordingSink {
    struct Change {
        uint64_t sample;
        dsp::NoteChange change;
    };
    std::vector<Change> changes;
    std::vector<bool> active;         // the active flag of every processed sample
    std::vector<dsp::Frame> delayed;  // the delayed frame of every processed sample
    uint64_t sample = 0;

    void on_note(dsp::NoteChange change) { changes.push_back({sample, change}); }
    dsp::Frame process(float left, float right, bool is_active) {
        active.push_back(is_active);
        delayed.push_back({left, right});
        sample += 1;
        return {left * 2.0f, right * 2.0f};
    }
};

inline dsp::TrackerCore make_core(float sample_rate = 48000.0f,
                                  dsp::TrackerOptions options = {}) {
    dsp::TrackerCore core = dsp::TrackerCore::create(sample_rate, {}).value();
    core.set_options(options);
    return core;
}

inline float sine_at(float freq_hz, float sample_rate, uint64_t index, float amplitude = 0.5f) {
    return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * freq_hz *
                                                   static_cast<double>(index) / sample_rate));
}

inline float midi_hz(float note) { return 440.0f * std::exp2((note - 69.0f) / 12.0f); }

}  // namespace tracker_test
