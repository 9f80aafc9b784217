#pragma once
// The periodic Hann window: w[i] = 0.5 - 0.5 * cos(2 pi i / N), so w[0] = 0 and w[N] would be
// w[0] again (the form that overlaps-adds to a constant).

#include <cstddef>
#include <vector>

namespace dsp {

// Values for indices [begin, end) of a window of length N.
std::vector<float> hann_window(size_t length, size_t begin, size_t end);

}  // namespace dsp
