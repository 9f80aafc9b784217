/*
 * Builds a TrackerCore from a sample rate and tuning, and clears its state. create turns the rate
 * into every fixed size and count: decimation, ring, latency, hop and the hop counts. set_options
 * and reset clear different amounts of the running state, and DryDelay holds the frames that come
 * back `latency` samples later.
 */
#include "plugins/common/dsp/tracker.h"

#include <algorithm>
#include <cmath>

namespace dsp {

namespace {

constexpr const char* kUnsupportedSampleRate = "unsupported sample rate";
constexpr float kButterworthQ = 0.70710677f;
// Window and dry delay beyond this many samples are refused rather than allocated.
constexpr uint64_t kMaxBufferSamples = uint64_t{1} << 24;

}  // namespace

Result<TrackerCore> TrackerCore::create(float sample_rate, const TrackerConfig& config) {
    if (!std::isfinite(sample_rate) || !(sample_rate > 0.0f)) {
        return Error{kUnsupportedSampleRate};
    }
    TrackerCore core;
    core.config = config;
    core.sample_rate = sample_rate;

    // At 48 kHz with the defaults: decimation 8, analysis rate 6000 Hz, longest lag ceil(6000 /
    // 30) = 200, ring 403 samples, latency 8 * 403 = 3224 samples.
    core.decimation =
        std::max(saturating_round<size_t>(sample_rate / config.analysis_rate_hz), size_t{1});
    core.analysis_rate = sample_rate / static_cast<float>(core.decimation);
    const size_t longest_lag =
        saturating_cast<size_t>(std::ceil(core.analysis_rate / config.min_hz));
    // The lag is checked first so that 2L + 3 cannot overflow, and the division below keeps
    // decimation * ring_length within the limit without computing the product.
    if (longest_lag > kMaxBufferSamples) {
        return Error{kUnsupportedSampleRate};
    }
    const size_t ring_length = 2 * longest_lag + 3;
    if (core.decimation > kMaxBufferSamples / ring_length) {
        return Error{kUnsupportedSampleRate};
    }
    core.latency = static_cast<uint64_t>(core.decimation) * ring_length;

    // The hop is 5 ms of decimated samples, truncated: 30 at 48 kHz, which makes the confirmations
    // 8, 16 and 40 hops and the quiet hold 4 hops.
    core.hop = std::max(saturating_cast<size_t>((5.0f * core.analysis_rate) * 0.001f), size_t{1});
    const float hop_ms = (static_cast<float>(core.hop) / core.analysis_rate) * 1000.0f;
    core.confirm_step_hops = std::max(saturating_round<uint32_t>(40.0f / hop_ms), uint32_t{2});
    core.confirm_down_hops = std::max(saturating_round<uint32_t>(80.0f / hop_ms), uint32_t{2});
    core.confirm_up_hops = std::max(saturating_round<uint32_t>(200.0f / hop_ms), uint32_t{2});
    core.quiet_hold_hops = std::max(saturating_round<uint32_t>(20.0f / hop_ms), uint32_t{1});
    core.release = std::exp(-1.0f / ((30.0f * sample_rate) * 0.001f));
    core.gate_hold_samples = saturating_cast<uint64_t>((sample_rate * 20.0f) * 0.001f);

    const Biquad section = biquad_lowpass(sample_rate, config.lowpass_hz, kButterworthQ);
    // The same design goes into both sections, giving the fourth-order cascade.
    core.lowpass = {section, section};

    core.ring.assign(ring_length, 0.0f);
    core.window.assign(ring_length, 0.0f);
    // Two spare entries beyond what the estimator needs.
    core.yin = YinState(longest_lag + 2);
    return core;
}

void TrackerCore::set_options(const TrackerOptions& new_options) {
    // Any other option change takes effect on the next sample with the state kept. Zeroing
    // event_count drops the queued events, and event_read is still a valid position.
    const bool source_changed = new_options.source != options.source;
    options = new_options;
    if (source_changed) {
        held_count = 0;
        event_count = 0;
        clear_decisions();
    }
}

void TrackerCore::clear_decisions() {
    quiet_hops = 0;
    candidate.reset();
    active = false;
    awaiting_pitch = false;
    pending_onset = false;
    confident = false;
}

// ring_write is left where it is: the ring is all zeros, so the place where writing resumes does
// not matter.
void TrackerCore::reset() {
    for (Biquad& section : lowpass) {
        section.s1 = 0.0f;
        section.s2 = 0.0f;
    }
    std::fill(ring.begin(), ring.end(), 0.0f);
    decimation_counter = 0;
    hop_counter = 0;
    peak_envelope = 0.0f;
    gate_hold = 0;
    gate_open = false;
    held_count = 0;
    event_count = 0;
    changes.count = 0;
    clear_decisions();
}

// One slot more than the latency. push returns the slot after the one it wrote, which was last
// written `latency` pushes earlier. A latency of 0 gives one slot and returns the frame just
// stored.
DryDelay::DryDelay(uint64_t latency_samples)
    : frames(static_cast<size_t>(latency_samples) + 1) {}

void DryDelay::clear() { std::fill(frames.begin(), frames.end(), Frame{}); }

}  // namespace dsp
