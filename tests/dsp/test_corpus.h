#pragma once
// The test corpus at the two common rates, built once for the whole test program.

#include "plugins/common/dsp/test_signals.h"

#include <vector>

namespace test_support {

inline const std::vector<dsp::TestSignal>& shared_corpus(float sample_rate) {
    static const std::vector<dsp::TestSignal> at_44100 = dsp::test_signal_corpus(44100.0f);
    static const std::vector<dsp::TestSignal> at_48000 = dsp::test_signal_corpus(48000.0f);
    return sample_rate == 44100.0f ? at_44100 : at_48000;
}

}  // namespace test_support
