#pragma once
// The per-cycle Texture: the note follower's sink. A cycle clock driven by the delayed note
// frequency counts whole cycles since the onset; the count picks the pattern step (level and grit
// switch) and, with the note's random key, the cycle's level and timing jitter. Both the audio and
// the note information are held back by D + 1 samples, D = ceil(sample_rate / 240) (an eighth of a
// 30 Hz period), so that the timing offset can read up to D samples earlier or later.
//
//   level  = (1 - we) G[s] + we G[s+1]     raised-cosine crossfade over the last `edge` % of a cycle
//   jitter = (1 - wh) Jc + wh Jn           over the second half of the cycle
//   wet    = 1 + engage (jitter level - 1)
//   out    = B b + (1 - B) A ((1 - M) b + M (j wet + grit))

#include "plugins/common/dsp/notes.h"
#include "plugins/common/dsp/result.h"
#include "plugins/velto/core/grit.h"
#include "plugins/velto/core/settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velto {

inline constexpr size_t SCOPE_SLOTS = 8;
inline constexpr size_t SCOPE_BINS = 64;
// Slot 7 is the cycle in progress, slots 0..6 the last seven completed cycles (slot 6 the newest);
// each holds the mono output over one cycle in 64 bins.
using Scope = std::array<std::array<float, SCOPE_BINS>, SCOPE_SLOTS>;

inline constexpr float TEXTURE_MIN_SAMPLE_RATE = 8000.0f;
inline constexpr float TEXTURE_MAX_SAMPLE_RATE = 768000.0f;

// What the engine hands to the editor about 30 times a second; a plain value.
struct Snapshot {
    Scope scope{};
    uint64_t step = 0;           // cycle_count modulo steps
    float frequency_hz = 0.0f;   // the followed note as last set, not delayed; 0 before any note
    float input_db = -120.0f;    // mono input level since the previous Snapshot
    float output_db = -120.0f;   // mono output level since the previous Snapshot
    uint32_t latency_samples = 0;
    float sample_rate = 0.0f;
    bool note_shown = false;     // frequency_hz > 0 and the latest active flag set
    uint8_t note = 0;            // MIDI note nearest frequency_hz; meaningful when note_shown
    bool scope_written = false;  // the scope has been written since the last reset
};

// The note information of one sample, as the control ring delays it.
struct ControlEntry {
    float target_hz = 0.0f;  // 0 before the first note
    bool onset = false;
    bool active = false;
};

// Values that depend only on the cycle count, the random key and the settings: evaluated once per
// cycle (and per settings change) instead of at every sample, with bit-identical results. Whatever
// changes the count, the key or the settings clears `valid`.
struct CycleValues {
    bool valid = false;
    size_t step = 0;             // cycle modulo steps
    float gain_current = 1.0f;   // 10^(gains[s] / 20)
    float gain_next = 1.0f;      // 10^(gains[s'] / 20)
    float level_current = 1.0f;  // level jitter factor of this cycle
    float level_next = 1.0f;
    float time_current = 0.0f;   // timing deviate * time_jitter * 0.01: times the period gives samples
    float time_next = 0.0f;
};

// What the cycle clock gives one sample, worked out for a chunk of samples ahead of the rest of
// the chain. Every field is filled for each chunk, so none has an initialiser.
struct ClockSample {
    float t;              // position inside the cycle at the start of the sample
    float edge_weight;    // we
    float half_weight;    // wh
    float timing_weight;  // w
    float period;         // sample_rate / f, 0 without a frequency
    uint64_t cycle;       // cycle count of the sample
    uint64_t wraps;       // whole cycles the clock completed at the end of the sample
    bool in_burst;        // inside the grit burst's window (false while grit is off)
    float burst_window;   // sin^2(pi r / L) there, else 0
};

// Samples that Texture::render runs the clock ahead by.
inline constexpr size_t RENDER_CHUNK = 64;

// Left and right side by side in one register: each lane rounds exactly as its own scalar
// expression would.
using Pair = float __attribute__((vector_size(8)));

// The Catmull-Rom cubic between a frame p1 and the next older one, p2, from the four taps p0 (the
// newer neighbour) to p3: p1 + t (c1 + t (c2 + t c3)).
struct Cubic {
    Pair c1;  // 0.5 (p2 - p0)
    Pair c2;  // 2 p2 + (p0 - 2.5 p1) - 0.5 p3
    Pair c3;  // 1.5 (p1 - p2) + 0.5 (p3 - p0)
};

struct Texture {
    std::vector<ControlEntry> control_ring;  // D + 2 entries
    std::vector<dsp::Frame> audio_ring;      // 2D + 4 frames
    // Entry i: the cubic after audio_ring[i], set up when its newer neighbour was written; valid
    // for whole delays 1 to 2D + 1, whose taps are still in the ring as they were then.
    std::vector<Cubic> cubic_ring;
    Settings settings;
    size_t channels = 1;
    size_t base_delay = 0;     // D
    float delay_limit = 0.0f;  // D as a float: the timing offset's limit either way
    size_t control_write = 0;  // next entry to write
    size_t audio_write = 0;    // newest frame
    double phase = 0.0;        // position in the current cycle, 0 <= phase < 1 between samples
    uint64_t cycle_count = 0;
    uint64_t random_key = 0;
    uint64_t onset_count = 0;
    GritState grit_state;      // noise counter, high-pass design and state, design countdown
    Scope scope{};
    double input_sum = 0.0;
    double output_sum = 0.0;
    uint64_t sum_count = 0;
    float target_hz = 0.0f;
    float current_hz = 0.0f;
    bool onset_pending = false;
    float sample_rate = 0.0f;
    float engage = 0.0f;
    float engage_coeff = 0.0f;    // 20 ms
    float envelope = 0.0f;        // smoothed mean square of the mono input
    float envelope_coeff = 0.0f;  // 30 ms
    float smooth_coeff = 0.0f;    // 10 ms: mix, output gain, bypass
    float mix_smoothed = 1.0f;
    float gain_smoothed = 1.0f;
    float bypass_smoothed = 0.0f;
    // Set once a smoothing step left all three values as they were, bit for bit: from there on
    // every step would, until the targets change.
    bool smoothing_settled = false;
    bool active = false;
    bool first_settings = true;
    bool scope_written = false;

    // Derived from `settings` whenever they are applied.
    float mix_target = 1.0f;     // mix * 0.01
    float gain_target = 1.0f;    // 10^(output / 20)
    float bypass_target = 0.0f;  // 1 when bypassed
    float grit_gain = 1.0f;      // 10^(grit_level / 20)
    float grit_start = 0.0f;     // position * 0.01
    float grit_length = 0.0f;    // length * 0.01
    bool grit_audible = false;   // grit_level > -60
    float edge_fraction = 0.15f; // edge * 0.01
    float edge_start = 0.85f;    // 1 - edge * 0.01: where the edge weight starts to rise
    CycleValues cycle_values;
    // The delayed frequency's period (sample_rate / f) and phase increment (f / sample_rate), kept
    // while the frequency stays.
    float period_hz = 0.0f;
    float period_samples = 0.0f;
    float phase_increment = 0.0f;

    // "unsupported sample rate" unless finite and within 8000..768000 Hz, then "unsupported channel
    // count" unless 1 or 2. The only operation that allocates.
    static dsp::Result<Texture> create(float sample_rate, size_t channels);

    // NoteSink: a new note (snapped to a semitone when `snap` is on) or a pitch update (ignored
    // when `snap` is on). A note whose frequency is not finite is ignored.
    void on_note(dsp::NoteChange change);
    // NoteSink: one sample of the frame delayed by the note follower, with its active flag:
    // take_control, then render for that one frame.
    dsp::Frame process(float left, float right, bool active_flag);

    // The input side of one sample, in step with the note follower (after this sample's on_note
    // calls): the active flag and the note information go into the control ring; returns the
    // entry written D + 1 samples ago, which render needs for this sample.
    inline ControlEntry take_control(bool active_flag);
    // The rest of the per-sample chain for `count` samples in a row, each frame with the control
    // entry take_control returned for it; the output frames go to `out` (which may be `frames`).
    // Bit for bit what `count` calls of process give.
    void render(const dsp::Frame* frames, const ControlEntry* controls, dsp::Frame* out,
                size_t count);

    // The frame that lies `delay_samples` back (0 = newest), 4-point Catmull-Rom between whole
    // delays. A negative or non-finite delay counts as 0.
    dsp::Frame read_delayed(float delay_samples) const;

    // Settings::validate's text on failure, and nothing changes.
    dsp::Status set_settings(const Settings& s);
    void reset();
    // Levels since the previous Snapshot (the sums restart); latency_samples is 0.
    Snapshot snapshot();

private:
    Texture() = default;

    // The Catmull-Rom value at whole + t samples back, 0 <= t < 1.
    [[gnu::always_inline]] inline Pair interpolate(size_t whole, float t) const;
    void update_cycle_values(uint64_t cycle);
    void run_clock(const ControlEntry* controls, ClockSample* clock, size_t count);
    void shape(const dsp::Frame* frames, const ControlEntry* controls, const ClockSample* clock,
               dsp::Frame* out, size_t count);
    // The grit value of an enabled sample, its window taken from the clock's values.
    [[gnu::always_inline]] inline float grit_sample(float f, const ClockSample& c,
                                                    float level_envelope, float engaged_level);
    void advance_scope(uint64_t cycles);
};

static_assert(dsp::NoteSink<Texture>);

// Inline: it runs for every sample in step with the note follower.
inline ControlEntry Texture::take_control(bool active_flag) {
    // 1. The follower's flag of this sample.
    active = active_flag;

    // 2. Onset at the input side: a first frequency counts as an onset however it arrived.
    bool onset = onset_pending;
    onset_pending = false;
    if (!onset && current_hz == 0.0f && target_hz > 0.0f) {
        onset = true;
    }
    current_hz = target_hz;

    // 3. Control ring: after the write, the entry at control_write is D + 1 samples old.
    control_ring[control_write] = ControlEntry{current_hz, onset, active};
    control_write = control_write + 1 == control_ring.size() ? 0 : control_write + 1;
    return control_ring[control_write];
}

// c = 1 - exp(-1 / (T * sample_rate * 0.001)) in single precision.
float smoothing_coefficient(float time_ms, float sample_rate);

}  // namespace velto
