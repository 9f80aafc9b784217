// parse_wav on any bytes: it never reads outside them, and a file it accepts re-encodes to one
// that reads back with the same samples (bit for bit, whole frames), layout, cycle length and
// root note.

#include "plugins/common/dsp/wav.h"
#include "tests/fuzz/check.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parsed = dsp::parse_wav(std::span(data, size));
    if (!parsed) {
        return 0;
    }
    const dsp::WavData& first = *parsed;
    const auto again = dsp::parse_wav(dsp::encode_wav(first));
    FUZZ_CHECK(again, "an encoded file does not parse");
    const dsp::WavData& second = *again;
    // Only whole frames are written.
    const size_t kept = first.samples.size() / first.channels * first.channels;
    FUZZ_CHECK(second.samples.size() == kept, "the sample count changed");
    FUZZ_CHECK(kept == 0 ||
                   std::memcmp(second.samples.data(), first.samples.data(), kept * sizeof(float)) == 0,
               "the samples changed");
    FUZZ_CHECK(second.channels == first.channels, "the channel count changed");
    FUZZ_CHECK(second.sample_rate == first.sample_rate, "the sample rate changed");
    FUZZ_CHECK(second.frame_size == first.frame_size, "the cycle length changed");
    FUZZ_CHECK(second.root_note == first.root_note, "the root note changed");
    return 0;
}
