#pragma once
// Flush-to-zero and denormals-are-zero for a benchmark loop, as an audio host's thread runs: both
// MXCSR bits set for the scope and the register restored after it.

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>

namespace bench {

class ScopedDenormalsOff {
public:
    ScopedDenormalsOff() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFtz | kDaz); }
    ~ScopedDenormalsOff() { _mm_setcsr(saved_); }
    ScopedDenormalsOff(const ScopedDenormalsOff&) = delete;
    ScopedDenormalsOff& operator=(const ScopedDenormalsOff&) = delete;

private:
    static constexpr unsigned kFtz = 0x8000;
    static constexpr unsigned kDaz = 0x0040;
    unsigned saved_;
};

}  // namespace bench
#else
namespace bench {
struct ScopedDenormalsOff {};
}  // namespace bench
#endif
