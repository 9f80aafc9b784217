#pragma once
// Flush-to-zero for the lifetime of a scope: the FTZ bit of MXCSR is set if it was clear and
// cleared again at the end. Denormal inputs are left alone (the DAZ bit is not touched).

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__)
#include <xmmintrin.h>
#define FW_HAS_MXCSR 1
#endif

namespace fw {

class ScopedFlushToZero {
public:
#ifdef FW_HAS_MXCSR
    static constexpr unsigned kFtzBit = 0x8000;

    ScopedFlushToZero() : switched_((_mm_getcsr() & kFtzBit) == 0) {
        if (switched_) _mm_setcsr(_mm_getcsr() | kFtzBit);
    }
    ~ScopedFlushToZero() {
        if (switched_) _mm_setcsr(_mm_getcsr() & ~kFtzBit);
    }
#else
    ScopedFlushToZero() = default;
#endif
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

private:
#ifdef FW_HAS_MXCSR
    bool switched_;
#endif
};

}  // namespace fw
