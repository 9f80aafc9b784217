// The editor size reader on any text: a size it accepts writes a text that reads back as the
// same size.

#include "src/editor_window.h"
#include "tests/fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto window = velto::editor_size_from_json(text);
    if (!window) {
        return 0;
    }
    const auto again = velto::editor_size_from_json(velto::editor_size_to_json(*window));
    FUZZ_CHECK(again, "a written size does not read back");
    FUZZ_CHECK(*again == *window, "a written size reads back different");
    return 0;
}
