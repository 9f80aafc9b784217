#include "plugins/velto/core/texture.h"

#include "plugins/velto/core/random.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace velto {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

float db_to_gain(float db) { return std::pow(10.0f, db / 20.0f); }

// 0.5 - 0.5 cos(pi x) for x already clamped to 0..1. cos(0) is exactly 1, so the common case of a
// weight that has not started rising needs no cosine.
float raised_cosine(float x) { return x == 0.0f ? 0.0f : 0.5f - 0.5f * std::cos(kPi * x); }

// Whole cycles of a phase >= 1, saturating where a double exceeds the counter's range.
uint64_t whole_cycles(double whole) {
    constexpr double kLimit = 18446744073709551616.0;  // 2^64
    return whole >= kLimit ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(whole);
}

bool same_bits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

Pair pair_of(dsp::Frame frame) { return Pair{frame.left, frame.right}; }
dsp::Frame frame_of(Pair pair) { return {pair[0], pair[1]}; }

// Step 14's weight: a raised cosine over the whole cycle.
float timing_weight(float t) { return raised_cosine(std::clamp(t, 0.0f, 1.0f)); }

// The Catmull-Rom cubic after p1, written as one expression would be:
// p1 + t (0.5 (p2 - p0) + t ((2 p2 + (p0 - 2.5 p1) - 0.5 p3) + t (1.5 (p1 - p2) + 0.5 (p3 - p0)))).
Cubic cubic_of(Pair p0, Pair p1, Pair p2, Pair p3) {
    return {0.5f * (p2 - p0), 2.0f * p2 + (p0 - 2.5f * p1) - 0.5f * p3,
            1.5f * (p1 - p2) + 0.5f * (p3 - p0)};
}

Pair cubic_value(Pair p1, const Cubic& c, float t) {
    return p1 + t * (c.c1 + t * (c.c2 + t * c.c3));
}

}  // namespace

float smoothing_coefficient(float time_ms, float sample_rate) {
    return 1.0f - std::exp(-1.0f / (time_ms * sample_rate * 0.001f));
}

dsp::Result<Texture> Texture::create(float sample_rate, size_t channels) {
    if (!std::isfinite(sample_rate) || sample_rate < TEXTURE_MIN_SAMPLE_RATE ||
        sample_rate > TEXTURE_MAX_SAMPLE_RATE) {
        return dsp::Error{"unsupported sample rate"};
    }
    if (channels != 1 && channels != 2) {
        return dsp::Error{"unsupported channel count"};
    }
    Texture texture;
    texture.channels = channels;
    texture.sample_rate = sample_rate;
    texture.base_delay = static_cast<size_t>(std::ceil(0.125f * sample_rate / 30.0f));
    texture.delay_limit = static_cast<float>(texture.base_delay);
    texture.control_ring.assign(texture.base_delay + 2, ControlEntry{});
    texture.audio_ring.assign(2 * texture.base_delay + 4, dsp::Frame{});
    texture.cubic_ring.assign(texture.audio_ring.size(), Cubic{});
    texture.engage_coeff = smoothing_coefficient(20.0f, sample_rate);
    texture.envelope_coeff = smoothing_coefficient(30.0f, sample_rate);
    texture.smooth_coeff = smoothing_coefficient(10.0f, sample_rate);
    const Settings defaults = Settings::defaults();
    if (const dsp::Status status = texture.set_settings(defaults); !status) {
        return dsp::Error{status.error()};
    }
    // The defaults are the settings in force, but the shell's first settings still jump.
    texture.first_settings = true;
    texture.mix_smoothed = 1.0f;
    texture.gain_smoothed = 1.0f;
    texture.bypass_smoothed = 0.0f;
    return texture;
}

void Texture::on_note(dsp::NoteChange change) {
    if (change.kind == dsp::NoteChangeKind::PitchUpdate && settings.snap) {
        return;
    }
    float note = change.note;
    if (change.kind == dsp::NoteChangeKind::NewNote && settings.snap) {
        note = std::round(note);
    }
    const float hz = 440.0f * std::exp2((note - 69.0f) / 12.0f);
    if (!std::isfinite(hz)) {
        return;
    }
    target_hz = hz;
    if (change.kind == dsp::NoteChangeKind::NewNote) {
        onset_pending = true;
    }
}

Pair Texture::interpolate(size_t whole, float t) const {
    // Taps at delays whole - 1 (whole itself at 0), whole, whole + 1, whole + 2: neighbours in the
    // ring, older ones at lower indices.
    const size_t n = audio_ring.size();
    const size_t d = whole < n ? whole : whole % n;
    const size_t i1 = audio_write >= d ? audio_write - d : audio_write + n - d;
    // From delay 1 to n - 3 the four taps are still those the frame's cubic was set up from.
    if (d >= 1 && d + 3 <= n) {
        return cubic_value(pair_of(audio_ring[i1]), cubic_ring[i1], t);
    }
    const size_t i0 = whole == 0 ? i1 : (i1 + 1 == n ? 0 : i1 + 1);
    const size_t i2 = i1 == 0 ? n - 1 : i1 - 1;
    const size_t i3 = i2 == 0 ? n - 1 : i2 - 1;
    const Pair p1 = pair_of(audio_ring[i1]);
    return cubic_value(p1, cubic_of(pair_of(audio_ring[i0]), p1, pair_of(audio_ring[i2]),
                                    pair_of(audio_ring[i3])),
                       t);
}

dsp::Frame Texture::read_delayed(float delay_samples) const {
    if (!(delay_samples > 0.0f) || !std::isfinite(delay_samples)) {
        return frame_of(interpolate(0, 0.0f));
    }
    // For a positive delay truncation is the floor; floats from 2^23 on are whole already.
    constexpr float kLimit = 18446744073709551616.0f;  // 2^64
    if (delay_samples >= kLimit) {
        return frame_of(interpolate(std::numeric_limits<size_t>::max(), 0.0f));
    }
    const size_t whole = static_cast<size_t>(delay_samples);
    return frame_of(interpolate(whole, delay_samples - static_cast<float>(whole)));
}

dsp::Status Texture::set_settings(const Settings& s) {
    if (const dsp::Status status = s.validate(); !status) {
        return status;
    }
    settings = s;
    mix_target = settings.mix * 0.01f;
    gain_target = db_to_gain(settings.output);
    bypass_target = settings.bypass ? 1.0f : 0.0f;
    grit_gain = db_to_gain(settings.grit_level);
    grit_start = settings.position * 0.01f;
    grit_length = settings.length * 0.01f;
    grit_audible = settings.grit_level > -60.0f;
    edge_fraction = settings.edge * 0.01f;
    edge_start = 1.0f - edge_fraction;
    cycle_values.valid = false;
    smoothing_settled = false;
    if (first_settings) {
        mix_smoothed = mix_target;
        gain_smoothed = gain_target;
        bypass_smoothed = bypass_target;
    }
    first_settings = false;
    return {};
}

void Texture::reset() {
    std::fill(control_ring.begin(), control_ring.end(), ControlEntry{});
    std::fill(audio_ring.begin(), audio_ring.end(), dsp::Frame{});
    std::fill(cubic_ring.begin(), cubic_ring.end(), Cubic{});
    active = false;
    first_settings = true;
    engage = 0.0f;
    envelope = 0.0f;
    scope_written = false;
    phase = 0.0;
    cycle_count = 0;
    random_key = 0;
    onset_count = 0;
    grit_state.reset();
    target_hz = 0.0f;
    current_hz = 0.0f;
    onset_pending = false;
    cycle_values.valid = false;
}

void Texture::update_cycle_values(uint64_t cycle) {
    CycleValues& v = cycle_values;
    const uint64_t steps = settings.steps;
    v.valid = true;
    v.step = static_cast<size_t>(cycle % steps);
    v.gain_current = db_to_gain(settings.gains[cycle % steps]);
    v.gain_next = db_to_gain(settings.gains[(cycle + 1) % steps]);
    v.level_current = level_jitter_factor(random_key, cycle, settings.level_jitter);
    v.level_next = level_jitter_factor(random_key, cycle + 1, settings.level_jitter);
    v.time_current = timing_jitter_periods(random_key, cycle, settings.time_jitter);
    v.time_next = timing_jitter_periods(random_key, cycle + 1, settings.time_jitter);
}

// The grit step of an enabled sample on the Texture's own state, with the settings' power
// evaluated once per change.
float Texture::grit_sample(float f, const ClockSample& c, float level_envelope,
                           float engaged_level) {
    GritState& g = grit_state;
    if (g.refresh == 0) {
        const float cutoff = std::min(settings.tone * f, 0.45f * sample_rate);
        if (!(cutoff == g.designed_cutoff_hz)) {
            g.filter = dsp::svf_highpass(sample_rate, cutoff, 0.70710677f);
            g.designed_cutoff_hz = cutoff;
        }
        g.refresh = GRIT_REFRESH_INTERVAL;
    }
    g.refresh -= 1;
    g.noise_counter += 1;
    const float y = dsp::svf_process(g.filter, g.ic1eq, g.ic2eq, grit_noise(random_key, g.noise_counter));
    if (!c.in_burst) {
        return 0.0f;
    }
    return grit_gain * std::sqrt(level_envelope) * c.burst_window * y * engaged_level;
}

void Texture::advance_scope(uint64_t cycles) {
    const size_t turn = static_cast<size_t>(std::min<uint64_t>(cycles, SCOPE_SLOTS));
    if (turn < SCOPE_SLOTS) {
        std::rotate(scope.begin(), scope.begin() + static_cast<std::ptrdiff_t>(turn), scope.end());
    }
    scope[SCOPE_SLOTS - 1].fill(0.0f);
}

dsp::Frame Texture::process(float left, float right, bool active_flag) {
    const ControlEntry delayed = take_control(active_flag);
    const dsp::Frame frame{left, right};
    dsp::Frame out;
    render(&frame, &delayed, &out, 1);
    return out;
}

void Texture::render(const dsp::Frame* frames, const ControlEntry* controls, dsp::Frame* out,
                     size_t count) {
    for (size_t start = 0; start < count; start += RENDER_CHUNK) {
        const size_t n = std::min(RENDER_CHUNK, count - start);
        std::array<ClockSample, RENDER_CHUNK> clock;
        run_clock(controls + start, clock.data(), n);
        shape(frames + start, controls + start, clock.data(), out + start, n);
    }
}

// Steps 6 (the clock's part), 8 to 10, 12, 14's weight, the grit window of 15 and 22 depend on
// the control entries alone: they run ahead over the chunk, so that their cosines and sines do
// not hold up the shaping.
void Texture::run_clock(const ControlEntry* controls, ClockSample* clock, size_t count) {
    double position = phase;
    for (size_t i = 0; i < count; ++i) {
        const ControlEntry delayed = controls[i];
        const float f = delayed.target_hz;

        // 6. The delayed onset restarts the clock.
        if (delayed.onset) {
            position = 0.0;
            cycle_count = 0;
        }
        ClockSample& c = clock[i];
        c.cycle = cycle_count;

        // 8. Position inside the cycle.
        const float t = static_cast<float>(position);
        c.t = t;

        // 9. Edge weight: rises over the last e of the cycle. Before that the clamped argument
        // is 0 (or -0), whose weight is 0.
        c.edge_weight =
            t < edge_start ? 0.0f
                           : raised_cosine(std::clamp((t - edge_start) / edge_fraction, 0.0f, 1.0f));

        // 10. Half weight: rises over the second half; 0 in the first.
        c.half_weight =
            t < 0.5f ? 0.0f : raised_cosine(std::clamp(2.0f * (t - 0.5f), 0.0f, 1.0f));

        // 14. The timing weight: a raised cosine over the whole cycle.
        c.timing_weight = timing_weight(t);

        // 15. The grit burst's window, sin^2(pi r / L) while r = (t - position) mod 1 is below
        // the length L. t and the start both lie in 0..1, so fmod is the difference itself, or a
        // zero at exactly +-1.
        c.in_burst = false;
        c.burst_window = 0.0f;
        if (grit_audible) {
            float r = t - grit_start;
            if (!(std::fabs(r) < 1.0f)) {
                r = 0.0f;
            }
            if (r < 0.0f) {
                r += 1.0f;
            }
            if (r < grit_length) {
                const float s = std::sin(kPi * r / grit_length);
                c.in_burst = true;
                c.burst_window = s * s;
            }
        }

        // 12. Period.
        if (f != period_hz) {
            period_hz = f;
            period_samples = f > 0.0f ? sample_rate / f : 0.0f;
            phase_increment = f / sample_rate;
        }
        c.period = period_samples;

        // 22. Cycle clock.
        c.wraps = 0;
        if (f > 0.0f) {
            position += static_cast<double>(phase_increment);
            if (position >= 1.0) {
                const double whole = std::floor(position);
                const uint64_t k = whole_cycles(whole);
                position -= whole;
                cycle_count += k;
                c.wraps = k;
            }
        }
    }
    phase = position;
}

// The rest of the chain, in its order, with the clock's values of each sample.
void Texture::shape(const dsp::Frame* frames, const ControlEntry* controls,
                    const ClockSample* clock, dsp::Frame* out, size_t count) {
    // What stays fixed over the chunk, and the running values that change at every sample, are
    // held here rather than in the object, so that they stay in registers from sample to sample.
    const bool stereo = channels == 2;
    const float D = delay_limit;
    const size_t n = audio_ring.size();
    dsp::Frame* const ring = audio_ring.data();
    Cubic* const cubics = cubic_ring.data();
    size_t write = audio_write;
    float engaged_level = engage;
    float level_envelope = envelope;
    float mix = mix_smoothed;
    float gain = gain_smoothed;
    float bypass = bypass_smoothed;
    bool settled = smoothing_settled;
    double in_sum = input_sum;
    double out_sum = output_sum;

    for (size_t i = 0; i < count; ++i) {
        const float left = frames[i].left;
        const float right = frames[i].right;
        const ControlEntry delayed = controls[i];
        const float f = delayed.target_hz;
        const ClockSample& c = clock[i];
        const float t = c.t;

        // 6. The delayed onset restarts the random sequence (the clock has restarted already).
        if (delayed.onset) {
            onset_count += 1;
            random_key = settings.seed == Seed::Free ? onset_count : 0;
            grit_state.restart();
            cycle_values.valid = false;
        }

        // 4. Audio ring. The frame before the new one now has all four taps in the ring: its
        // cubic is set up once here rather than at each read that falls after it.
        const size_t previous = write;
        write = write + 1 == n ? 0 : write + 1;
        ring[write] = dsp::Frame{left, right};
        const size_t older = previous == 0 ? n - 1 : previous - 1;
        const size_t oldest = older == 0 ? n - 1 : older - 1;
        cubics[previous] = cubic_of(pair_of(ring[write]), pair_of(ring[previous]),
                                    pair_of(ring[older]), pair_of(ring[oldest]));

        // 5. The base frame is a whole delay, where the interpolation returns the tap itself;
        // D + 1 is below the ring's length.
        const size_t base = base_delay + 1;
        const dsp::Frame b = ring[write >= base ? write - base : write + n - base];

        // 7. Engaged note.
        const bool engaged = f > 0.0f && delayed.active;
        engaged_level = engaged_level + ((engaged ? 1.0f : 0.0f) - engaged_level) * engage_coeff;

        // 11. Step levels, 13. jitter values: constant across a cycle.
        if (!cycle_values.valid) {
            update_cycle_values(c.cycle);
        }
        const size_t s = cycle_values.step;
        const float gs = cycle_values.gain_current;
        const float gs_next = cycle_values.gain_next;

        // 12. Period.
        const float period = c.period;

        const float jc = cycle_values.level_current;
        const float jn = cycle_values.level_next;
        const float oc = cycle_values.time_current * period;
        const float on = cycle_values.time_next * period;

        // 14. Timing: crossfade the offsets over the whole cycle, limited to D either way.
        const float w = c.timing_weight;
        const float offset = std::clamp(((1.0f - w) * oc + w * on) * engaged_level, -D, D);
        Pair j = pair_of(b);
        if (offset != 0.0f) {
            // Within 1..2D + 1 samples back, where truncation is the floor.
            const float delay = D + 1.0f + offset;
            if (delay >= 1.0f) {
                const size_t whole = static_cast<size_t>(static_cast<int64_t>(delay));
                const float fraction = delay - static_cast<float>(whole);
                // The clamp keeps the delay within the frames whose cubics are set up.
                if (whole + 3 <= n) {
                    const size_t i1 = write >= whole ? write - whole : write + n - whole;
                    j = cubic_value(pair_of(ring[i1]), cubics[i1], fraction);
                } else {
                    audio_write = write;
                    j = interpolate(whole, fraction);
                }
            } else {
                audio_write = write;
                j = pair_of(read_delayed(delay));
            }
        }

        // 15. Grit, with the envelope of the previous sample.
        const bool grit_on = f > 0.0f && grit_audible && settings.grit[s];
        const float g = grit_on ? grit_sample(f, c, level_envelope, engaged_level) : 0.0f;

        // 16. Input level.
        const float m = stereo ? (b.left + b.right) * 0.5f : b.left;
        level_envelope = level_envelope + (m * m - level_envelope) * envelope_coeff;
        // One non-finite input sample would otherwise stay in the envelope and silence every
        // later grit burst behind a NaN until the next reset.
        if (!std::isfinite(level_envelope)) level_envelope = 0.0f;

        // 17. Smoothing toward the settings.
        if (!settled) {
            const float mix_next = mix + (mix_target - mix) * smooth_coeff;
            const float gain_next = gain + (gain_target - gain) * smooth_coeff;
            const float bypass_next = bypass + (bypass_target - bypass) * smooth_coeff;
            settled = same_bits(mix_next, mix) && same_bits(gain_next, gain) &&
                      same_bits(bypass_next, bypass);
            mix = mix_next;
            gain = gain_next;
            bypass = bypass_next;
        }

        // 18. Wet gain.
        const float we = c.edge_weight;
        const float wh = c.half_weight;
        const float level = (1.0f - we) * gs + we * gs_next;
        const float jitter = (1.0f - wh) * jc + wh * jn;
        const float wet = 1.0f + engaged_level * (jitter * level - 1.0f);

        // 19. Output, both channels at once; for one channel the right value is dropped.
        const float M = mix;
        const float A = gain;
        const float B = bypass;
        const Pair dry = pair_of(b);
        const Pair shaped = B * dry + (1.0f - B) * A * ((1.0f - M) * dry + M * (j * wet + g));
        const float out_left = shaped[0];
        const float out_right = stereo ? shaped[1] : 0.0f;

        // 20. Mono output.
        const float mo = stereo ? (out_left + out_right) * 0.5f : out_left;

        // 21. Scope, in the slot of the cycle this sample belongs to.
        if (engaged) {
            // t * 64 is not negative, so truncation is the floor.
            const size_t bin = std::min<size_t>(static_cast<size_t>(t * 64.0f), 63);
            scope[SCOPE_SLOTS - 1][bin] = mo;
            scope_written = true;
        }

        // 22. The cycles the clock completed in this sample (at least one when it wrapped).
        if (c.wraps > 0) {
            cycle_values.valid = false;
            advance_scope(c.wraps);
        }

        // 23. Level sums.
        in_sum += static_cast<double>(m) * static_cast<double>(m);
        out_sum += static_cast<double>(mo) * static_cast<double>(mo);

        // 24.
        out[i] = {out_left, out_right};
    }

    audio_write = write;
    engage = engaged_level;
    envelope = level_envelope;
    mix_smoothed = mix;
    gain_smoothed = gain;
    bypass_smoothed = bypass;
    smoothing_settled = settled;
    input_sum = in_sum;
    output_sum = out_sum;
    sum_count += count;
}

Snapshot Texture::snapshot() {
    Snapshot snap;
    const float f = current_hz;
    snap.note_shown = f > 0.0f && active;
    if (snap.note_shown) {
        const float note = std::round(12.0f * std::log2(std::max(f, 0.001f) / 440.0f) + 69.0f);
        snap.note = static_cast<uint8_t>(std::clamp(note, 0.0f, 127.0f));
    }
    snap.step = cycle_count % settings.steps;
    const double n = sum_count == 0 ? 1.0 : static_cast<double>(sum_count);
    const auto level_db = [n](double sum) {
        return static_cast<float>(std::max(10.0 * std::log10(std::max(sum / n, 1e-12)), -120.0));
    };
    snap.input_db = level_db(input_sum);
    snap.output_db = level_db(output_sum);
    input_sum = 0.0;
    output_sum = 0.0;
    sum_count = 0;
    snap.scope = scope;
    snap.scope_written = scope_written;
    snap.latency_samples = 0;
    snap.frequency_hz = f;
    snap.sample_rate = sample_rate;
    return snap;
}

}  // namespace velto
