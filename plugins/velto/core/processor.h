#pragma once
// The engine object of one plug-in instance: the note follower with its dry delay, driving the
// per-cycle Texture as its note sink. Every output frame is the input frame of
// (follower latency + D + 1) samples earlier, shaped for the cycle it belongs to.
//
// Calling order within a block: set_settings once, then per sample every due note_on / note_off
// followed by process_frame, and a snapshot now and then; reset between blocks. Only create
// allocates; nothing throws.

#include "plugins/common/dsp/notes.h"
#include "plugins/common/dsp/result.h"
#include "plugins/common/dsp/tracker.h"
#include "plugins/velto/core/settings.h"
#include "plugins/velto/core/texture.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velto {

// The note follower's fixed tuning for every sample rate.
inline constexpr dsp::TrackerConfig PROCESSOR_TRACKER_CONFIG{30.0f, 500.0f, 1000.0f, 6000.0f};

// The follower's options as a Settings record gives them; legato is never set.
dsp::TrackerOptions tracker_options(const Settings& settings);

// Frames that process_block runs the follower ahead of the Texture's shaping by.
inline constexpr size_t PROCESSOR_CHUNK = 64;

class Processor {
public:
    using Tracker = dsp::Tracker<Texture>;

    // "unsupported sample rate" (not finite, or outside 8000..768000 Hz) or "unsupported channel
    // count" (not 1 or 2). Starts with Settings::defaults.
    static dsp::Result<Processor> create(float sample_rate, size_t channels);

    // Settings::validate's text on failure, and neither the Texture nor the follower changes.
    // A change of source clears the follower's decisions, queued events and held notes.
    dsp::Status set_settings(const Settings& settings);

    // Queue a MIDI note for the follower, before the frame of the sample it is due at.
    void note_on(uint8_t note);
    void note_off(uint8_t note);

    // One frame (the right value is ignored with one channel); returns the output frame, whose
    // right value is 0 with one channel.
    // Inline: the shell calls it for every frame.
    dsp::Frame process_frame(float left, float right) {
        const float analysis = channels_ == 2 ? (left + right) * 0.5f : left;
        return tracker_.process(analysis, dsp::Frame{left, right}, texture_);
    }

    // `count` frames in a row, each channel in place, as `count` calls of process_frame give
    // them; `right` is null for a buffer of one channel (its output right values are dropped).
    // No note event may be due after the first of these frames.
    void process_block(float* left, float* right, size_t count);

    // Scope, step, note, levels since the previous snapshot (the sums restart), latency.
    Snapshot snapshot();

    // Running state and delays to zero; settings, options and the sample rate stay, and the next
    // set_settings makes mix, output gain and bypass jump to their targets.
    void reset();

    // Follower latency + D + 1 samples: 3425 at 48 kHz.
    uint32_t latency() const { return latency_; }
    size_t channels() const { return channels_; }
    const Tracker& tracker() const { return tracker_; }
    const Texture& texture() const { return texture_; }

private:
    Processor(Tracker tracker, Texture texture, size_t channels);

    Tracker tracker_;
    Texture texture_;
    size_t channels_;
    uint32_t latency_;
    // process_block's working space, kept here so that no block starts by clearing it.
    std::array<dsp::Frame, PROCESSOR_CHUNK> chunk_frames_;
    std::array<ControlEntry, PROCESSOR_CHUNK> chunk_controls_;
};

}  // namespace velto
