#include "plugins/velto/core/processor.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velto {

dsp::TrackerOptions tracker_options(const Settings& settings) {
    dsp::TrackerOptions options;
    options.gate_db = settings.gate;
    options.note = settings.pitch.note;
    options.scale = settings.pitch.scale;
    options.source = settings.source;
    options.legato = false;
    options.follow_bends = settings.pitch.bends;
    return options;
}

Processor::Processor(Tracker tracker, Texture texture, size_t channels)
    : tracker_(std::move(tracker)),
      texture_(std::move(texture)),
      channels_(channels),
      latency_(static_cast<uint32_t>(tracker_.latency()) +
               static_cast<uint32_t>(texture_.base_delay) + 1u) {}

dsp::Result<Processor> Processor::create(float sample_rate, size_t channels) {
    dsp::Result<Texture> texture = Texture::create(sample_rate, channels);
    if (!texture) {
        return dsp::Error{texture.error()};
    }
    dsp::Result<Tracker> tracker = Tracker::create(sample_rate, PROCESSOR_TRACKER_CONFIG);
    if (!tracker) {
        return dsp::Error{tracker.error()};
    }
    tracker->set_options(tracker_options(Settings::defaults()));
    return Processor(std::move(tracker).value(), std::move(texture).value(), channels);
}

dsp::Status Processor::set_settings(const Settings& settings) {
    // The shell hands over a record every block; one equal to the record in force (which was
    // valid) changes nothing, unless the smoothed values wait for their jump after a reset. Equal
    // here counts -0 as 0, which every use of the fields treats alike.
    if (!texture_.first_settings && settings == texture_.settings) {
        return {};
    }
    if (const dsp::Status status = settings.validate(); !status) {
        return status;
    }
    if (const dsp::Status status = texture_.set_settings(settings); !status) {
        return status;
    }
    tracker_.set_options(tracker_options(settings));
    return {};
}

void Processor::process_block(float* left, float* right, size_t count) {
    // The follower and the Texture's input side run sample by sample, as the decisions of each
    // sample must reach the Texture before the next; the rest of the Texture then runs over a
    // chunk of frames in one loop.
    constexpr size_t kChunk = PROCESSOR_CHUNK;
    std::array<dsp::Frame, kChunk>& frames = chunk_frames_;
    std::array<ControlEntry, kChunk>& controls = chunk_controls_;
    const bool stereo = channels_ == 2;
    for (size_t start = 0; start < count; start += kChunk) {
        const size_t n = std::min(kChunk, count - start);
        for (size_t i = 0; i < n; ++i) {
            const float l = left[start + i];
            const float r = stereo && right != nullptr ? right[start + i] : 0.0f;
            const float analysis = stereo ? (l + r) * 0.5f : l;
            frames[i] = tracker_.follow(analysis, dsp::Frame{l, r}, texture_);
            controls[i] = texture_.take_control(tracker_.core.active_flag());
        }
        texture_.render(frames.data(), controls.data(), frames.data(), n);
        for (size_t i = 0; i < n; ++i) {
            left[start + i] = frames[i].left;
            if (right != nullptr) right[start + i] = frames[i].right;
        }
    }
}

void Processor::note_on(uint8_t note) { tracker_.note_on(note); }

void Processor::note_off(uint8_t note) { tracker_.note_off(note); }

Snapshot Processor::snapshot() {
    Snapshot snap = texture_.snapshot();
    snap.latency_samples = latency_;
    return snap;
}

void Processor::reset() {
    tracker_.reset();
    texture_.reset();
}

}  // namespace velto
