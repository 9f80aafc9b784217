#pragma once
// The note follower. TrackerCore low-passes the input (two Butterworth sections, fourth order),
// keeps every decimation-th sample in a ring of 2L + 3 samples at about 6 kHz (L = the longest
// lag), runs YIN on that window every 5 ms and turns the analyses, a level gate and MIDI notes
// into note decisions. Tracker adds the dry delay: the window looks ahead over the whole latency,
// so every decision reaches the sink exactly `latency` samples after the sample it was made for,
// together with that sample's frame.

#include "plugins/common/dsp/filters.h"
#include "plugins/common/dsp/notes.h"
#include "plugins/common/dsp/result.h"
#include "plugins/common/dsp/yin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace dsp {

// Fixed tuning; the defaults are the plug-in's.
struct TrackerConfig {
    float min_hz = 30.0f;             // longest lag, hence window and latency
    float max_hz = 500.0f;            // shortest lag
    float lowpass_hz = 1000.0f;       // anti-alias corner
    float analysis_rate_hz = 6000.0f; // target rate of the decimated ring
};

struct TrackerOptions {
    float gate_db = -42.0f;
    uint8_t note = 29;              // fixed note of the Note source; its pitch class roots the key lock
    Scale scale = Scale::Off;
    Source source = Source::Audio;
    bool legato = false;            // copied into confirmed note changes only
    bool follow_bends = false;

    bool operator==(const TrackerOptions&) const = default;
};

enum class TrackerEventKind : uint8_t {
    GateOpened = 0,
    GateClosed = 1,
    NoteOn = 2,
    NoteOff = 3,
};

struct TrackerEvent {
    uint64_t time = 0;  // sample_counter when queued; acts at time + latency
    TrackerEventKind kind = TrackerEventKind::GateOpened;
    uint8_t note = 0;
};

// A note that differs from the followed one and waits for confirmation.
struct NoteCandidate {
    float note = 0.0f;  // running mean of its detections (the latest one when following bends)
    float min = 0.0f;
    float max = 0.0f;
    uint32_t hops = 0;
};

enum class DetectionKind : uint8_t {
    Pitched = 0,  // a clear pitch: note holds it, key-locked
    Unclear = 1,  // loud enough, but no clear pitch
    Quiet = 2,    // the oldest hop of the window is below the quiet level
};

struct Detection {
    DetectionKind kind = DetectionKind::Unclear;
    float note = 0.0f;  // fractional MIDI note; meaningful for Pitched only

    static Detection pitched(float note) { return {DetectionKind::Pitched, note}; }
    static Detection unclear() { return {DetectionKind::Unclear, 0.0f}; }
    static Detection quiet() { return {DetectionKind::Quiet, 0.0f}; }
};

// Pitch classes relative to the root; the first entry is the root itself.
inline constexpr std::array<int32_t, 7> MINOR_DEGREES = {0, 2, 3, 5, 7, 8, 10};
inline constexpr std::array<int32_t, 7> MAJOR_DEGREES = {0, 2, 4, 5, 7, 9, 11};
inline constexpr std::array<int32_t, 1> ROOT_ONLY_DEGREES = {0};

// The scale note nearest to note on the root's pitch class (ties go to the lower note); note
// unchanged for Scale::Off.
float snap_to_scale(Scale scale, uint8_t root, float note);

inline constexpr size_t TRACKER_EVENT_CAPACITY = 64;
inline constexpr size_t TRACKER_HELD_CAPACITY = 16;

// The decisions of one input sample, in the order taken: at most one analysis and one per due
// event.
struct NoteChangeList {
    std::array<NoteChange, 1 + TRACKER_EVENT_CAPACITY> items{};
    size_t count = 0;

    void push(NoteChange change) {
        if (count < items.size()) {
            items[count++] = change;
        }
    }
    std::span<const NoteChange> view() const { return {items.data(), count}; }
};

// The gate closes this far below its opening level.
inline constexpr float GATE_HYSTERESIS_DB = 6.0f;
// The gate's envelope as a level never goes below -180 dB.
inline constexpr float TRACKER_ENVELOPE_FLOOR = 1e-9f;

// The gate's two levels as envelope values, each widened into a band of a tenth of a percent
// (under 0.01 dB) either way. Outside the bands the level's side of a threshold is certain, so the
// logarithm is only needed for an envelope inside one: each decision stays the one that comparing
// 20 log10(envelope) with the thresholds makes, as the logarithm's error is far below the band.
struct GateBounds {
    float gate_db = 0.0f;     // the gate level these were made for
    float open_above = 0.0f;  // beyond it the level is surely above gate_db
    float close_below = 0.0f; // under it the level is surely below gate_db - 6
    float idle_from = 0.0f;   // strictly between these two the level is surely between the two
    float idle_to = 0.0f;

    explicit GateBounds(float db = -42.0f);
    // +1 when 20 log10(envelope) > gate_db, -1 when it is < gate_db - 6, else 0.
    int side(float envelope) const {
        if (envelope > open_above) return 1;
        if (envelope < close_below) return -1;
        if (envelope > idle_from && envelope < idle_to) return 0;
        const float level_db = 20.0f * std::log10(envelope);
        return level_db > gate_db ? 1 : level_db < gate_db - GATE_HYSTERESIS_DB ? -1 : 0;
    }
};

struct TrackerCore {
    // buffers
    std::vector<float> ring;    // last N decimated samples, written circularly
    std::vector<float> window;  // the ring in time order, for each analysis
    YinState yin;
    size_t ring_write = 0;      // next position to write, which is also the oldest sample
    // events
    std::array<TrackerEvent, TRACKER_EVENT_CAPACITY> events{};
    size_t event_read = 0;
    size_t event_count = 0;
    // fixed at construction
    TrackerConfig config;
    float sample_rate = 0.0f;
    float analysis_rate = 0.0f;
    size_t decimation = 1;
    size_t hop = 1;
    uint64_t latency = 0;
    uint32_t confirm_step_hops = 2;
    uint32_t confirm_down_hops = 2;
    uint32_t confirm_up_hops = 2;
    uint32_t quiet_hold_hops = 1;
    float release = 0.0f;
    uint64_t gate_hold_samples = 0;  // 20 ms
    // filter
    std::array<Biquad, 2> lowpass{};
    // counters
    size_t decimation_counter = 0;
    size_t hop_counter = 0;
    uint64_t sample_counter = 0;
    // gate
    float peak_envelope = 0.0f;
    GateBounds gate_bounds;
    uint64_t gate_hold = 0;
    bool gate_open = false;
    // MIDI
    std::array<uint8_t, TRACKER_HELD_CAPACITY> held_notes{};  // oldest first
    size_t held_count = 0;
    // decisions
    std::optional<NoteCandidate> candidate;
    float current_note = 0.0f;
    float smoothed_note = 0.0f;
    float confidence = 0.0f;
    uint32_t quiet_hops = 0;
    bool active = false;
    bool awaiting_pitch = false;
    bool pending_onset = false;
    bool confident = false;
    // options
    TrackerOptions options;
    // the decisions of the sample being processed, handed to the sink after it
    NoteChangeList changes;

    // Fails with "unsupported sample rate" for a rate that is not finite and positive, or whose
    // window or latency would be out of reach for this tuning.
    static Result<TrackerCore> create(float sample_rate, const TrackerConfig& config);

    // A change of source clears the decisions, the queued events and the held notes.
    void set_options(const TrackerOptions& new_options);
    // Clears the running state; sample_counter, the note values and the options stay.
    void reset();

    // Queued at the current sample; they act `latency` samples later.
    void note_on(uint8_t note);
    void note_off(uint8_t note);

    // One input sample through the analysis; the sink hears every decision taken in it.
    template <NoteSink Sink>
    void process_sample(float x, Sink& sink) {
        for (const NoteChange& change : advance(x)) {
            sink.on_note(change);
        }
    }
    // The same, returning the decisions instead of handing them to a sink. Inline, as it runs for
    // every input sample; what is rare (the analysis, the events) stays out of line.
    std::span<const NoteChange> advance(float x);

    // A note is sounding; for the Audio source only while the analyses are confident about it.
    bool active_flag() const { return active && (options.source != Source::Audio || confident); }

    // The current window: Quiet, Unclear or a key-locked Pitched note.
    Detection detect();
    // One analysis hop: detect, then decide.
    void analyse();
    // The note decisions for one analysis result.
    void decide(const Detection& detection);

    // Actions shared by the events and the analyses.
    void start_note(float note, bool legato = false);
    void await_pitch();
    void end_by_gate();
    void end_by_quiet();
    void end_by_release();
    void set_confidence(float value);

private:
    TrackerCore() = default;

    void queue_event(TrackerEventKind kind, uint8_t note);
    void apply_event(const TrackerEvent& event);
    void push_held(uint8_t note);
    void release_held(uint8_t note);
    void follow(float note);
    void clear_decisions();
};

inline std::span<const NoteChange> TrackerCore::advance(float x) {
    changes.count = 0;

    // Anti-alias low-pass. A non-finite result (a NaN or infinite input, or an overflow) would stay
    // in the filter state for good; the filter starts afresh instead.
    float y = lowpass[1].process(lowpass[0].process(x));
    if (!std::isfinite(y)) {
        for (Biquad& section : lowpass) {
            section.s1 = 0.0f;
            section.s2 = 0.0f;
        }
        y = 0.0f;
    }

    // Level gate: instant attack, 30 ms release, 20 ms hold below the closing level.
    if (options.source != Source::Midi) {
        const float magnitude = std::fabs(y);
        peak_envelope = magnitude > peak_envelope ? magnitude : peak_envelope * release;
        if (!(gate_bounds.gate_db == options.gate_db)) {
            gate_bounds = GateBounds(options.gate_db);
        }
        const int side = gate_bounds.side(std::max(peak_envelope, TRACKER_ENVELOPE_FLOOR));
        if (side > 0) {
            gate_hold = gate_hold_samples;
            if (!gate_open) {
                gate_open = true;
                queue_event(TrackerEventKind::GateOpened, 0);
            }
        } else if (side < 0 && gate_open) {
            if (gate_hold > 0) {
                gate_hold -= 1;
            } else {
                gate_open = false;
                queue_event(TrackerEventKind::GateClosed, 0);
            }
        }
    }

    // Decimation into the ring, and one analysis per hop while a note is active or pending.
    decimation_counter += 1;
    if (decimation_counter >= decimation) {
        decimation_counter = 0;
        ring[ring_write] = y;
        ring_write = ring_write + 1 == ring.size() ? 0 : ring_write + 1;
        hop_counter += 1;
        if (hop_counter >= hop) {
            hop_counter = 0;
            if (options.source != Source::Midi && (active || pending_onset)) {
                analyse();
            }
        }
    }

    // Events act `latency` samples after they were queued, in queue order.
    while (event_count > 0 && events[event_read].time + latency <= sample_counter) {
        const TrackerEvent event = events[event_read];
        event_read = (event_read + 1) % TRACKER_EVENT_CAPACITY;
        event_count -= 1;
        apply_event(event);
    }

    sample_counter += 1;
    return changes.view();
}

// The input frames of the last `latency` samples.
struct DryDelay {
    std::vector<Frame> frames;  // latency + 1
    size_t index = 0;           // next frame to write

    explicit DryDelay(uint64_t latency_samples);
    // Stores frame and returns the one stored `latency` samples ago (zeros at first).
    Frame push(Frame frame) {
        frames[index] = frame;
        index = index + 1 == frames.size() ? 0 : index + 1;
        return frames[index];
    }
    void clear();
};

// The whole note follower, bound to its sink at build time.
template <NoteSink Sink>
class Tracker {
public:
    static Result<Tracker> create(float sample_rate, const TrackerConfig& config) {
        Result<TrackerCore> core = TrackerCore::create(sample_rate, config);
        if (!core) {
            return Error{core.error()};
        }
        DryDelay dry(core->latency);
        return Tracker(std::move(core).value(), std::move(dry));
    }

    // One input sample: analysis sample x (mono) and the frame that the dry delay carries.
    Frame process(float x, Frame frame, Sink& sink) {
        const Frame delayed = follow(x, frame, sink);
        return sink.process(delayed.left, delayed.right, core.active_flag());
    }
    // The same up to the sink's process: the sink has heard this sample's decisions; returns the
    // delayed frame, to be handed on with core.active_flag().
    Frame follow(float x, Frame frame, Sink& sink) {
        core.process_sample(x, sink);
        return dry.push(frame);
    }

    uint64_t latency() const { return core.latency; }
    void set_options(const TrackerOptions& options) { core.set_options(options); }
    void note_on(uint8_t note) { core.note_on(note); }
    void note_off(uint8_t note) { core.note_off(note); }
    void reset() {
        core.reset();
        dry.clear();
    }

    TrackerCore core;
    DryDelay dry;

private:
    Tracker(TrackerCore c, DryDelay d) : core(std::move(c)), dry(std::move(d)) {}
};

}  // namespace dsp
