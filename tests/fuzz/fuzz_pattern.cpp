// The step pattern's reader on any text: a pattern it accepts writes a text that reads back as
// the same pattern (a gain beyond the float range is written as null and cannot read back).

#include "src/pattern.h"
#include "tests/fuzz/check.h"

#include <cmath>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto pattern = velto::pattern_from_json(text);
    if (!pattern) {
        return 0;
    }
    for (const float gain : pattern->gains) {
        if (!std::isfinite(gain)) {
            return 0;
        }
    }
    std::string written;
    pattern->to_json(written);
    const auto again = velto::pattern_from_json(written);
    FUZZ_CHECK(again, "a written pattern does not read back");
    FUZZ_CHECK(*again == *pattern, "a written pattern reads back different");
    for (size_t i = 0; i < pattern->gains.size(); ++i) {
        FUZZ_CHECK(std::signbit(again->gains[i]) == std::signbit(pattern->gains[i]),
                   "a gain's sign changed");
    }
    return 0;
}
