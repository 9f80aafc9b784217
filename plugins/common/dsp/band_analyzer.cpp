#include "plugins/common/dsp/band_analyzer.h"

#include "plugins/common/dsp/hann.h"

#include <algorithm>
#include <cmath>

namespace dsp {

namespace {

// Truncation towards zero that saturates: negative and NaN give 0, too large gives the maximum.
size_t to_size_saturating(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 18446744073709551616.0f) return SIZE_MAX;
    return size_t(value);
}

}  // namespace

BandAnalyzer::BandAnalyzer(float rate, float window_ms) : sample_rate(rate) {
    const size_t n = to_size_saturating(window_ms * rate * 0.001f);
    const size_t length = std::clamp(n, kMinWindow, kMaxWindow);
    analysis_window = hann_window(length, 0, length);
    input.assign(length, 0.0f);
    band_values.fill(0.0f);
    band_levels_db.fill(-120.0f);
}

}  // namespace dsp
