/*
 * Evaluates the periodic Hann formula for each index in [begin, end); an empty or reversed range
 * yields an empty vector.
 */
#include "plugins/common/dsp/hann.h"

#include <cmath>

namespace dsp {

std::vector<float> hann_window(size_t length, size_t begin, size_t end) {
    constexpr float kTwoPi = 6.2831855f;
    std::vector<float> window;
    window.reserve(end > begin ? end - begin : 0);
    for (size_t i = begin; i < end; ++i) {
        window.push_back(0.5f - 0.5f * std::cos((float(i) * kTwoPi) / float(length)));
    }
    return window;
}

}  // namespace dsp
