/*
 * Computes filter coefficients from sample rate, frequency, Q and gain, and runs the
 * double-precision and crossover sections. The state-variable designers share one tan pre-warp and
 * svf_design, and differ only in g, k and the output weights m0 to m2. The biquad designers share
 * biquad_angle and normalised, and CrossoverFilter reuses the same low-pass and high-pass
 * sections. KWeightingFilter builds its two stages once, in double precision, from fixed
 * constants.
 */
#include "plugins/common/dsp/filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dsp {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kSqrt2 = std::numbers::sqrt2_v<float>;

float svf_prewarp(float sample_rate, float cutoff_hz) {
    // Clamping below 0.5 keeps tan(pi * ratio) finite, since tan grows without bound at half the
    // sample rate.
    const float ratio = std::clamp(cutoff_hz / sample_rate, 1e-6f, 0.49f);
    return std::tan(kPi * ratio);
}

float svf_damping(float q) { return 1.0f / std::max(q, 0.001f); }

SvfCoefficients svf_design(float g, float k, float m0, float m1, float m2) {
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    const float a3 = g * a2;
    return {a1, a2, a3, m0, m1, m2};
}

// Dividing by 40 rather than 20 gives the square root of the linear gain: 6 dB gives about 1.41,
// whose square is about 2.
float gain_amplitude(float gain_db) { return std::pow(10.0f, gain_db / 40.0f); }

// The sine and cosine of w0 = 2 pi f / fs, the ratio clamped to 1e-5..0.49.
struct Angle {
    float s;
    float c;
};

Angle biquad_angle(float sample_rate, float freq_hz) {
    // The upper clamp keeps w0 below pi, so the sine, and with it alpha, stays positive for a
    // positive q.
    const float ratio = std::clamp(freq_hz / sample_rate, 1e-5f, 0.49f);
    const float w0 = 2.0f * kPi * ratio;
    return {std::sin(w0), std::cos(w0)};
}

Biquad normalised(float a0, float b0, float b1, float b2, float a1, float a2) {
    // Dividing every coefficient by a0 leaves a0 at 1; the state starts at zero.
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0, 0.0f, 0.0f};
}

Biquad lowpass_section(Angle w, float alpha) {
    const float one_minus_c = 1.0f - w.c;
    return normalised(1.0f + alpha, one_minus_c / 2.0f, one_minus_c, one_minus_c / 2.0f,
                      -2.0f * w.c, 1.0f - alpha);
}

Biquad highpass_section(Angle w, float alpha) {
    const float one_plus_c = 1.0f + w.c;
    return normalised(1.0f + alpha, one_plus_c / 2.0f, -one_plus_c, one_plus_c / 2.0f, -2.0f * w.c,
                      1.0f - alpha);
}

// Bilinear second-order section with a0 = 1 + K/Q + K^2, K = tan(pi f / fs).
struct Prewarped {
    double k;
    double k_over_q;
    double a0;
};

Prewarped k_weighting_prewarp(double pi_times_hz, double fs, double q) {
    const double k = std::tan(pi_times_hz / fs);
    const double k_over_q = k / q;
    return {k, k_over_q, 1.0 + k_over_q + k * k};
}

}  // namespace

SvfCoefficients svf_high_shelf(float sample_rate, float cutoff_hz, float q, float gain_db) {
    const float a = gain_amplitude(gain_db);
    const float k = svf_damping(q);
    const float g = svf_prewarp(sample_rate, cutoff_hz) * std::sqrt(a);
    // At zero frequency the band value is 0 and the low value follows the input, so the output
    // weight is m0 + m2 = 1. At high frequency both vanish and the weight is m0, which is A
    // squared, the full shelf gain.
    return svf_design(g, k, a * a, k * (1.0f - a) * a, 1.0f - a * a);
}

SvfCoefficients svf_bell(float sample_rate, float centre_hz, float q, float gain_db) {
    const float a = gain_amplitude(gain_db);
    const float g = svf_prewarp(sample_rate, centre_hz);
    // Dividing k by A ties the bandwidth to the gain. At the centre the band value is x / k, so
    // the output is x + k (A² - 1) x / k = A² x.
    const float k = 1.0f / (std::max(q, 0.001f) * a);
    return svf_design(g, k, 1.0f, k * (a * a - 1.0f), 0.0f);
}

SvfCoefficients svf_allpass(float sample_rate, float cutoff_hz, float q) {
    const float k = svf_damping(q);
    // With m0 = 1 and m1 = -2k, the output is x - 2k band, the all-pass response.
    return svf_design(svf_prewarp(sample_rate, cutoff_hz), k, 1.0f, -2.0f * k, 0.0f);
}

SvfCoefficients svf_lowpass(float sample_rate, float cutoff_hz, float q) {
    return svf_design(svf_prewarp(sample_rate, cutoff_hz), svf_damping(q), 0.0f, 0.0f, 1.0f);
}

SvfCoefficients svf_highpass(float sample_rate, float cutoff_hz, float q) {
    const float k = svf_damping(q);
    // x - k band - low is the high-pass output of the state-variable form.
    return svf_design(svf_prewarp(sample_rate, cutoff_hz), k, 1.0f, -k, -1.0f);
}

Biquad biquad_peaking(float sample_rate, float freq_hz, float q, float gain_db) {
    const float a = gain_amplitude(gain_db);
    const Angle w = biquad_angle(sample_rate, freq_hz);
    const float alpha = w.s / (2.0f * q);
    // This is the cookbook peaking form: alpha is multiplied by A in the numerator and divided by
    // A in the denominator, so the gain at the centre frequency is A squared.
    return normalised(1.0f + alpha / a, 1.0f + alpha * a, -2.0f * w.c, 1.0f - alpha * a,
                      -2.0f * w.c, 1.0f - alpha / a);
}

Biquad biquad_lowpass(float sample_rate, float freq_hz, float q) {
    const Angle w = biquad_angle(sample_rate, freq_hz);
    return lowpass_section(w, w.s / (2.0f * q));
}

Biquad biquad_highpass(float sample_rate, float freq_hz, float q) {
    const Angle w = biquad_angle(sample_rate, freq_hz);
    return highpass_section(w, w.s / (2.0f * q));
}

double Biquad64::process(double x) {
    const double y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
}

KWeightingFilter::KWeightingFilter(float sample_rate) {
    const double fs = sample_rate;

    const double vh = 1.5848647011308556;
    const double vb = 1.2587209302325617;
    // Vb·K/Q is evaluated left to right, as (Vb·K)/Q, not Vb·(K/Q).
    const double q1 = 0.7071752369554196;
    const Prewarped shelf =
        k_weighting_prewarp(5284.078578647628 /* pi * 1681.974450955533 */, fs, q1);
    // These coefficients are divided by a0 here, not through normalised, so they stay in double
    // precision.
    const double k2 = shelf.k * shelf.k;
    high_shelf = {(vh + vb * shelf.k / q1 + k2) / shelf.a0,
                  2.0 * (k2 - vh) / shelf.a0,
                  (vh - vb * shelf.k / q1 + k2) / shelf.a0,
                  2.0 * (k2 - 1.0) / shelf.a0,
                  (1.0 - shelf.k_over_q + k2) / shelf.a0,
                  0.0,
                  0.0};

    const Prewarped hp = k_weighting_prewarp(119.8061151453059 /* pi * 38.13547087602444 */, fs,
                                             0.5003270373238773);
    const double hk2 = hp.k * hp.k;
    // The second stage keeps the numerator 1, -2, 1 as it is; only the feedback terms are divided
    // by a0.
    high_pass = {1.0, -2.0, 1.0, 2.0 * (hk2 - 1.0) / hp.a0, (1.0 - hp.k_over_q + hk2) / hp.a0, 0.0,
                 0.0};
}

double KWeightingFilter::process(double x) { return high_pass.process(high_shelf.process(x)); }

CrossoverFilter::CrossoverFilter(float sample_rate, float frequency_hz) : low{}, high{} {
    // The member initialisers zero the states first, because set_frequency copies each section's
    // current state into its new coefficients.
    set_frequency(sample_rate, frequency_hz);
}

void CrossoverFilter::set_frequency(float sample_rate, float frequency_hz) {
    const Angle w = biquad_angle(sample_rate, frequency_hz);
    // Dividing the sine by sqrt 2 is the cookbook alpha with Q = 1/sqrt 2, the Butterworth value.
    // Two such sections in cascade make each band fourth order.
    const float alpha = w.s / kSqrt2;
    const Biquad lp = lowpass_section(w, alpha);
    const Biquad hp = highpass_section(w, alpha);
    for (Biquad* section : {&low[0], &low[1]}) {
        *section = {lp.b0, lp.b1, lp.b2, lp.a1, lp.a2, section->s1, section->s2};
    }
    for (Biquad* section : {&high[0], &high[1]}) {
        *section = {hp.b0, hp.b1, hp.b2, hp.a1, hp.a2, section->s1, section->s2};
    }
}

void CrossoverFilter::reset() {
    for (Biquad* section : {&low[0], &low[1], &high[0], &high[1]}) {
        section->s1 = 0.0f;
        section->s2 = 0.0f;
    }
}

CrossoverBands CrossoverFilter::process(float x) {
    // Both bands start from the same input sample, and each passes through its two sections in
    // order.
    return {low[1].process(low[0].process(x)), high[1].process(high[0].process(x))};
}

}  // namespace dsp
