#pragma once
// Filter designers: sample rate, frequency, quality factor (and gain) in, one section's
// coefficients out. Pure, allocation-free, single precision except the K-weighting filter.
//
// State-variable filter (trapezoidal, tan pre-warped): g = tan(pi * fc / fs), k = 1 / Q,
//   a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2, output = m0 x + m1 band + m2 low.
// Biquad (audio-EQ cookbook, normalised by a0, transposed direct form II):
//   y = b0 x + s1;  s1 = b1 x - a1 y + s2;  s2 = b2 x - a2 y.

namespace dsp {

struct SvfCoefficients {
    float a1;
    float a2;
    float a3;
    float m0;  // weight of the input
    float m1;  // weight of the band-pass value
    float m2;  // weight of the low-pass value
};

// Frequencies are clamped to ratios 1e-6..0.49 of the sample rate; q to at least 0.001.
SvfCoefficients svf_high_shelf(float sample_rate, float cutoff_hz, float q, float gain_db);
SvfCoefficients svf_bell(float sample_rate, float centre_hz, float q, float gain_db);
SvfCoefficients svf_allpass(float sample_rate, float cutoff_hz, float q);
SvfCoefficients svf_lowpass(float sample_rate, float cutoff_hz, float q);
SvfCoefficients svf_highpass(float sample_rate, float cutoff_hz, float q);

// One sample through a state-variable section; the caller keeps the state pair (zero at start).
// Inline: it runs once per sample on the engine's hot path.
inline float svf_process(const SvfCoefficients& c, float& ic1eq, float& ic2eq, float x) {
    const float d = x - ic2eq;
    const float band = c.a1 * ic1eq + c.a2 * d;
    const float low = ic2eq + c.a2 * ic1eq + c.a3 * d;
    ic1eq = 2.0f * band - ic1eq;
    ic2eq = 2.0f * low - ic2eq;
    return c.m0 * x + c.m1 * band + c.m2 * low;
}

struct Biquad {
    float b0, b1, b2;  // feed-forward, divided by a0
    float a1, a2;      // feedback, divided by a0
    float s1, s2;      // transposed direct form II state

    float process(float x) {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// Frequencies are clamped to ratios 1e-5..0.49 of the sample rate; q is used as given (> 0).
Biquad biquad_peaking(float sample_rate, float freq_hz, float q, float gain_db);
Biquad biquad_lowpass(float sample_rate, float freq_hz, float q);
Biquad biquad_highpass(float sample_rate, float freq_hz, float q);

struct Biquad64 {
    double b0, b1, b2;
    double a1, a2;
    double s1, s2;

    double process(double x);
};

// The two-stage K-weighting pre-filter of ITU-R BS.1770: a high shelf, then a high-pass.
struct KWeightingFilter {
    Biquad64 high_shelf;
    Biquad64 high_pass;

    explicit KWeightingFilter(float sample_rate);
    double process(double x);
};

struct CrossoverBands {
    float low;
    float high;
};

// Fourth-order Linkwitz-Riley split: two Butterworth low-pass sections in cascade for the low band,
// two high-pass sections for the high band, all at one frequency.
struct CrossoverFilter {
    Biquad low[2];
    Biquad high[2];

    CrossoverFilter(float sample_rate, float frequency_hz);
    // Redesigns all four sections; the states stay, so the output continues without a reset.
    void set_frequency(float sample_rate, float frequency_hz);
    // Zeroes the states; the coefficients stay.
    void reset();
    CrossoverBands process(float x);
};

}  // namespace dsp
