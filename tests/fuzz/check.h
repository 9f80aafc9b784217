#pragma once
// What a harness requires of an input it accepted: when a condition fails, the reason goes to
// standard error and the run aborts, so that libFuzzer saves the input as a finding.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, what)                                                     \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, \
                         what);                                                         \
            std::abort();                                                               \
        }                                                                               \
    } while (0)
