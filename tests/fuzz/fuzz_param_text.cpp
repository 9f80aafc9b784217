// Parameter text-to-value on any text, through the plug-in's C interface. The first byte picks
// the parameter, the rest (to its first zero byte) is the text. A text that converts gives a
// value within the parameter's range (a whole number for a stepped one) that has a text of its
// own. That text need not convert back: Grit's "Off dB" is shown but not read.

#include "tests/fuzz/plugin.h"

#include <cmath>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto instance = fuzz::new_plugin_instance();
    if (size == 0) {
        return 0;
    }
    const uint32_t count = instance->param_count();
    FUZZ_CHECK(count > 0, "the plug-in has no parameters");
    const auto info = instance->param_info(data[0] % count);
    FUZZ_CHECK(info, "a parameter has no info");
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const auto value = instance->text_to_value(info->id, text.c_str());
    fuzz::forget_log(*instance);
    if (!value) {
        return 0;
    }
    FUZZ_CHECK(std::isfinite(*value), "a text converts to a value that is not finite");
    FUZZ_CHECK(*value >= info->min_value && *value <= info->max_value,
               "a text converts to a value outside the parameter's range");
    if (info->flags & CLAP_PARAM_IS_STEPPED) {
        FUZZ_CHECK(*value == std::floor(*value), "a stepped parameter's text converts to a fraction");
    }
    const auto shown = instance->value_to_text(info->id, *value);
    FUZZ_CHECK(shown, "the value of a text has no text");
    FUZZ_CHECK(*shown != "<wrote past the buffer>" && *shown != "<no terminating zero>",
               "the value's text overruns its buffer");
    return 0;
}
