/*
 * Builds the four half-band stages from the sinc-times-Kaiser formula and scales each kernel so
 * its taps sum to the stage's DC gain. It also sizes and zeroes each stage's history. reset later
 * zeroes only that history state and the shared counter, keeping the kernels.
 */
#include "plugins/common/dsp/oversampler.h"

#include <algorithm>
#include <cmath>

namespace dsp {

namespace {

struct StageShape {
    size_t taps;
    size_t centre;
    float gain;
};

// Per stage, in order: tap count, centre index (taps - 1) / 2, and DC gain. For example, 63 taps
// give centre 31, so the kernel is symmetric about it.
constexpr StageShape kStages[4] = {{63, 31, 2.0f}, {23, 11, 2.0f}, {23, 11, 1.0f}, {63, 31, 1.0f}};

// Power series sum_{k<50} ((z/2)^k / k!)^2 in double precision, rounded to f32.
float bessel_i0(float z) {
    const double half = double(z) / 2.0;
    const double t = half * half;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 50; ++k) {
        // Each term is the previous one times (z/2)^2 / k^2, which avoids computing powers and
        // factorials separately.
        term *= t / double(k * k);
        sum += term;
    }
    return float(sum);
}

}  // namespace

std::vector<float> half_band_kernel(size_t centre, float i0_of_9, size_t begin, size_t end) {
    constexpr float kHalfPi = 1.5707964f;
    constexpr float kPi = 3.1415927f;
    std::vector<float> taps;
    taps.reserve(end > begin ? end - begin : 0);
    for (size_t i = begin; i < end; ++i) {
        const float x = float(double(i) - double(centre));
        // At x = 0, sin(x pi / 2) / (x pi) tends to 0.5, which is substituted to avoid 0 / 0.
        const float s = x != 0.0f ? std::sin(x * kHalfPi) / (x * kPi) : 0.5f;
        const float r = x / float(centre);
        // For indices at or beyond the ends, where |r| >= 1, the clamp gives u = 0 and the window
        // I0(0) / I0(9) instead of the square root of a negative.
        const float u = std::max(1.0f - r * r, 0.0f);
        const float z = 9.0f * std::sqrt(u);
        taps.push_back(bessel_i0(z) * s / i0_of_9);
    }
    return taps;
}

Oversampler::Oversampler() {
    for (size_t n = 0; n < stages.size(); ++n) {
        const StageShape& shape = kStages[n];
        HalfBandStage& stage = stages[n];
        stage.kernel = half_band_kernel(shape.centre, kKaiserI0Of9, 0, shape.taps);
        float sum = 0.0f;
        for (float tap : stage.kernel) sum += tap;
        // Dividing by the actual sum fixes the DC gain at exactly 2 or 1, whatever the window has
        // done to the raw taps.
        const float scale = shape.gain / sum;
        for (float& tap : stage.kernel) tap *= scale;
        stage.history.assign(2 * shape.taps, 0.0f);
        stage.history_pos = 0;
    }
    counter = 0;
}

void Oversampler::reset() {
    for (HalfBandStage& stage : stages) {
        std::fill(stage.history.begin(), stage.history.end(), 0.0f);
        stage.history_pos = 0;
    }
    counter = 0;
}

}  // namespace dsp
